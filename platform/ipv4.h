// IPv4 helpers the services share: resolving a host text and finding a free TCP port.
#pragma once

#include <cstdint>

namespace platform {

// The address in network order: a dotted address as it stands, else the first IPv4
// address a name lookup gives; 0 for null text or a failed lookup.
std::uint32_t ResolveHostIPv4(const char* text);
// A port (host order) the system hands out for 0.0.0.0:0 at this moment; 0xFFFF when
// the socket cannot be bound, read back or closed.
std::uint16_t FindFreeTcpPort();
// Between host and network order (the same swap both ways).
std::uint32_t SwapIPv4Order(std::uint32_t address);

}  // namespace platform
