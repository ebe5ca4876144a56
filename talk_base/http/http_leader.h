// Small scanners for the first line of a message, strict where a server's bytes could
// otherwise overflow a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talk_base {

// Skips white space at pos.
void HttpSkipSpace(std::string_view text, std::size_t* pos);
// Reads a run of decimal digits at pos into value; false for no digit or a value over
// 32 bits.
bool HttpScanUnsigned(std::string_view text, std::size_t* pos, std::uint32_t* value);
// "HTTP/<major>.<minor>" at pos with major 1 and minor 0 or 1; minor out.
bool HttpScanVersion(std::string_view text, std::size_t* pos, std::uint32_t* minor);

}  // namespace talk_base
