// The text forms of IP addresses, over bytes in network order: 4 for IPv4, 16 for IPv6.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talk_base {

inline constexpr std::size_t kIpAddress6TextSize = 65;  // what FormatIpAddress6 may write, NUL included

// Lower-case groups without leading zeros, the leftmost longest run of two or more zero
// groups as "::", and "::a.b.c.d" / "::ffff:a.b.c.d" for the IPv4-compatible and mapped forms.
void FormatIpAddress6(const std::uint8_t* address, char* buffer);
// Four decimal numbers 0..255 separated by '.', one '.' allowed at the end.
bool ParseIpAddress4(const char* text, std::uint8_t* out);
// Eight groups of 1 to 4 hex digits, one "::" for a run of zero groups, or the forms with
// an IPv4 tail after a leading "::" or "::ffff:". Any 'x' is refused.
bool ParseIpAddress6(const char* text, std::uint8_t* out);

}  // namespace talk_base
