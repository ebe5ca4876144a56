// The machine's own IPv4 addresses, as the interfaces that are up report them.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Host order, in the order the system lists the interfaces; loopback only when asked.
std::vector<std::uint32_t> UpIPv4Addresses(bool include_loopback);
// The first address of an up interface that is not loopback; 127.0.0.1 on a machine that
// has none, so that programs on one host still reach each other.
std::uint32_t FirstLocalIPv4();

}  // namespace platform
