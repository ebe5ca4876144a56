// Names of the security package's status codes, for the TLS and proxy-authentication logs.
#pragma once

#include <cstdint>
#include <string>

namespace talk_base {

// "No error" for 0, the status constant's name when known, else "0x%08x".
std::string SecurityStatusName(std::uint32_t code);
// The name of a known security status code; null when it has none.
const char* FindSecurityStatusLabel(std::uint32_t code);

}  // namespace talk_base
