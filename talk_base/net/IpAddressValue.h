// The IP value inside a socket address: a family number and 16 bytes in network order,
// with its text form, parsing and the tests the sockets and proxies make on it.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace talk_base {

// The family numbers the system stores. IPv6 is 23 here whatever the host's AF_INET6 is;
// only the conversions to system structures translate it.
inline constexpr std::uint32_t kFamilyNone = 0;
inline constexpr std::uint32_t kFamilyIPv4 = 2;
inline constexpr std::uint32_t kFamilyIPv6 = 23;

struct IpAddressValue {
  std::uint32_t family = kFamilyNone;
  std::array<std::uint8_t, 16> address{};  // IPv4 fills the first 4 bytes, the rest stay 0

  static IpAddressValue FromIPv4(std::uint32_t host_order);
  // IPv4 text "%d.%d.%d.%d", IPv6 text form, empty for any other family.
  std::string ToString() const;
  bool operator==(const IpAddressValue& other) const;
  void Clear() { *this = IpAddressValue(); }
};

std::ostream& operator<<(std::ostream& out, const IpAddressValue& ip);

// IPv4 first, then IPv6; on failure the output is cleared and false returned.
bool ParseIpAddress(std::string_view text, IpAddressValue* out);
bool IsAnyIp(const IpAddressValue& ip);
bool IsLoopbackIp(const IpAddressValue& ip);

inline std::uint32_t ByteSwap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace talk_base
