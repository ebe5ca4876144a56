/*
 * Builds, prints, compares and parses IP values. The text forms come from the ip_text parser and
 * formatter. The any and loopback tests compare against values built with FromIPv4 or against
 * literal byte arrays.
 */
#include "talk_base/net/IpAddressValue.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "talk_base/net/ip_text.h"

namespace talk_base {

IpAddressValue IpAddressValue::FromIPv4(std::uint32_t host_order) {
  IpAddressValue ip;
  ip.family = kFamilyIPv4;
  // Most significant byte first, so 0x7F000001 becomes the bytes 127, 0, 0, 1 in network order.
  ip.address[0] = static_cast<std::uint8_t>(host_order >> 24);
  ip.address[1] = static_cast<std::uint8_t>(host_order >> 16);
  ip.address[2] = static_cast<std::uint8_t>(host_order >> 8);
  ip.address[3] = static_cast<std::uint8_t>(host_order);
  return ip;
}

std::string IpAddressValue::ToString() const {
  char text[65] = {};
  if (family == kFamilyIPv4) {
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  } else if (family == kFamilyIPv6) {
    FormatIpAddress6(address.data(), text);
  }
  return text;
}

bool IpAddressValue::operator==(const IpAddressValue& other) const {
  if (family != other.family) return false;
  // Only the 4 IPv4 bytes are compared.
  if (family == kFamilyIPv4) return std::memcmp(address.data(), other.address.data(), 4) == 0;
  if (family == kFamilyIPv6) return address == other.address;
  return family == kFamilyNone;  // two values of an unknown family never match
}

std::ostream& operator<<(std::ostream& out, const IpAddressValue& ip) { return out << ip.ToString(); }

bool ParseIpAddress(std::string_view text, IpAddressValue* out) {
  IpAddressValue ip;
  const std::string zeroed(text);  // the parsers read NUL-terminated text
  if (ParseIpAddress4(zeroed.c_str(), ip.address.data())) {
    ip.family = kFamilyIPv4;
  } else if (ip.address.fill(0), ParseIpAddress6(zeroed.c_str(), ip.address.data())) {
    ip.family = kFamilyIPv6;
  } else {
    ip.Clear();
  }
  *out = ip;
  return ip.family != kFamilyNone;
}

bool IsAnyIp(const IpAddressValue& ip) {
  if (ip.family == kFamilyIPv4) return ip == IpAddressValue::FromIPv4(0);
  if (ip.family == kFamilyIPv6) return ip.address == std::array<std::uint8_t, 16>{};
  return false;
}

bool IsLoopbackIp(const IpAddressValue& ip) {
  if (ip.family == kFamilyIPv4) return ip == IpAddressValue::FromIPv4(0x7F000001);
  if (ip.family != kFamilyIPv6) return false;
  std::array<std::uint8_t, 16> loopback{};
  loopback[15] = 1;
  return ip.address == loopback;
}

}  // namespace talk_base
