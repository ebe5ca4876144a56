/*
 * Holds a host as a name, a literal address or a bare IP value, together with a port and scope id.
 * It prints the host for logs and converts it to and from the system sockaddr structures. SetHost
 * and SetIP keep hostname_, literal_ and ip_ consistent: a literal fills ip_, and a plain name
 * leaves ip_ cleared. The conversions to and from system structures are where the stored family 23
 * becomes the host's AF_INET6 and back.
 */
#include "talk_base/net/SocketAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <ostream>

namespace talk_base {

SocketAddress::SocketAddress(const std::string& host, std::uint16_t port) : port_(port) { SetHost(host); }

SocketAddress::SocketAddress(std::uint32_t ipv4_host_order, std::uint16_t port)
    : ip_(IpAddressValue::FromIPv4(ipv4_host_order)), port_(port) {}

SocketAddress::SocketAddress(const IpAddressValue& ip, std::uint16_t port) : ip_(ip), port_(port) {}

void SocketAddress::SetHost(const std::string& host) {
  hostname_ = host;
  literal_ = ParseIpAddress(host, &ip_);  // clears ip_ when the text is a name
  scope_id_ = 0;
}

void SocketAddress::SetIP(const IpAddressValue& ip) {
  // With the name gone, HostOrIPString and ToString print the IP.
  hostname_.clear();
  literal_ = false;
  ip_ = ip;
}

std::uint32_t SocketAddress::IPv4Number() const {
  if (ip_.family != kFamilyIPv4) return 0;
  const auto& a = ip_.address;
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

std::string SocketAddress::HostOrIPString() const {
  // A name wins only when it is not a literal. A literal prints from ip_, so IPv6 gets its
  // brackets, as in "[::1]:443" from ToString.
  if (!literal_ && !hostname_.empty()) return hostname_;
  if (ip_.family == kFamilyIPv6) {
    std::string bracketed(1, '[');  // appended, not "[" + text: g++ 12 -O2 warns of a false overlap there
    bracketed += ip_.ToString();
    bracketed += ']';
    return bracketed;
  }
  return ip_.ToString();
}

std::string SocketAddress::ToString() const { return HostOrIPString() + ":" + std::to_string(port_); }

bool SocketAddress::SameIP(const SocketAddress& other) const {
  if (!(ip_ == other.ip_)) return false;
  // Two wildcard addresses match only with equal host names. Any other equal IPs match whatever
  // their names.
  return !IsAnyIp(ip_) || hostname_ == other.hostname_;
}

void SocketAddress::FillSockaddrIn(sockaddr_in* out) const {
  std::memset(out, 0, sizeof(*out));
  // Any family other than IPv4 leaves the structure all zero, family included.
  if (ip_.family != kFamilyIPv4) return;
  out->sin_family = AF_INET;
  out->sin_port = htons(port_);
  out->sin_addr.s_addr = IsAnyIp(ip_) ? INADDR_ANY : htonl(IPv4Number());
}

std::size_t SocketAddress::ToSockaddrStorage(sockaddr_storage* out) const {
  return FillSockaddrStorage(port_, out, ip_.family, ip_.address.data(), scope_id_);
}

std::ostream& operator<<(std::ostream& out, const SocketAddress& address) { return out << address.ToString(); }

bool IsLocalNetworkAddress(const SocketAddress& address) {
  const IpAddressValue& ip = address.IP();
  if (ip.family == kFamilyIPv4) {
    const std::uint32_t v = address.IPv4Number();
    // Accepts the prefixes 127/8, 10/8, 172.16/12, 192.168/16 and 169.254/16. For IPv6, it accepts
    // a first two bytes of fe80, or ::1.
    return (v >> 24) == 127 || (v >> 24) == 10 || (v >> 20) == 0xAC1 || (v >> 16) == 0xC0A8 ||
           (v >> 16) == 0xA9FE;
  }
  if (ip.family == kFamilyIPv6) {
    return (ip.address[0] == 0xFE && ip.address[1] == 0x80) || IsLoopbackIp(ip);
  }
  return false;
}

std::size_t FillSockaddrStorage(std::uint16_t port, sockaddr_storage* out, std::uint32_t family,
                                const std::uint8_t* address, std::uint32_t scope_id) {
  std::memset(out, 0, sizeof(*out));
  if (family == kFamilyIPv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;  // the stored 23 becomes the host's own number here
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address, 16);
    in6->sin6_scope_id = scope_id;
    return sizeof(sockaddr_in6);
  }
  if (family == kFamilyIPv4) {
    auto* in4 = reinterpret_cast<sockaddr_in*>(out);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    std::memcpy(&in4->sin_addr, address, 4);
    return sizeof(sockaddr_in);
  }
  // Returns the length to pass with the structure, or 0 for a family it cannot express.
  return 0;
}

bool SocketAddressFromSockaddr(const sockaddr_storage& storage, SocketAddress* out) {
  if (out == nullptr) return false;
  IpAddressValue ip;
  if (storage.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
    ip.family = kFamilyIPv4;
    std::memcpy(ip.address.data(), &in4.sin_addr, 4);
    *out = SocketAddress(ip, ntohs(in4.sin_port));
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    ip.family = kFamilyIPv6;
    std::memcpy(ip.address.data(), &in6.sin6_addr, 16);
    *out = SocketAddress(ip, ntohs(in6.sin6_port));
    // Set after construction, since the constructor takes only the IP and port.
    out->SetScopeId(in6.sin6_scope_id);
    return true;
  }
  return false;
}

bool IpFromAddrInfo(IpAddressValue* out, const addrinfo* info) {
  if (info == nullptr || info->ai_addr == nullptr) return false;
  if (info->ai_family == AF_INET) {
    // Cleared so the bytes past the 4 IPv4 bytes are zero. The IPv6 branch overwrites all 16
    // bytes.
    out->Clear();
    out->family = kFamilyIPv4;
    std::memcpy(out->address.data(), &reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr, 4);
    return true;
  }
  if (info->ai_family == AF_INET6) {
    out->family = kFamilyIPv6;
    std::memcpy(out->address.data(), &reinterpret_cast<const sockaddr_in6*>(info->ai_addr)->sin6_addr, 16);
    return true;
  }
  return false;
}

}  // namespace talk_base
