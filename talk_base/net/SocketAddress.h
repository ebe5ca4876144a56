// The peer name of every socket, proxy, resolver and connection: a host name that may
// still need resolving, an IP value, a port and an IPv6 scope. A plain copyable value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "talk_base/net/IpAddressValue.h"

struct sockaddr_in;
struct sockaddr_storage;
struct addrinfo;

namespace talk_base {

class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const std::string& host, std::uint16_t port);
  SocketAddress(std::uint32_t ipv4_host_order, std::uint16_t port);
  SocketAddress(const IpAddressValue& ip, std::uint16_t port);

  // Keeps the port; the IP follows the text when it is a literal, else it is cleared.
  void SetHost(const std::string& host);
  // Clears the host name and the literal flag; the port stays.
  void SetIP(const IpAddressValue& ip);
  void SetPort(std::uint16_t port) { port_ = port; }
  void SetScopeId(std::uint32_t scope_id) { scope_id_ = scope_id; }

  const std::string& hostname() const { return hostname_; }
  const IpAddressValue& IP() const { return ip_; }
  std::uint32_t Family() const { return ip_.family; }
  std::uint16_t Port() const { return port_; }
  std::uint32_t ScopeId() const { return scope_id_; }
  bool IsLiteral() const { return literal_; }
  std::uint32_t IPv4Number() const;  // host order; 0 unless IPv4

  bool IsEmpty() const { return hostname_.empty() && ip_.family == kFamilyNone && port_ == 0; }
  bool IsUnresolved() const { return ip_.family == kFamilyNone && !literal_ && !hostname_.empty(); }

  std::string HostOrIPString() const;
  std::string ToString() const;  // host-or-IP ":" port; IPv6 in brackets
  std::string HostPortString() const { return ToString(); }

  // Host names are compared only when the IP is the any-address of its family.
  bool SameIP(const SocketAddress& other) const;
  bool operator==(const SocketAddress& other) const { return SameIP(other) && port_ == other.port_; }
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }

  // IPv4 only: zeroed structure with family, port and address; family 0 otherwise.
  void FillSockaddrIn(sockaddr_in* out) const;
  // → the structure's length, 0 when the family cannot be expressed.
  std::size_t ToSockaddrStorage(sockaddr_storage* out) const;

 private:
  std::string hostname_;  // as given; empty when built from an IP
  IpAddressValue ip_;     // literal or resolved; family 0 while unresolved
  std::uint16_t port_ = 0;
  std::uint32_t scope_id_ = 0;
  bool literal_ = false;  // hostname_ itself parses as an IP, and ip_ holds it
};

std::ostream& operator<<(std::ostream& out, const SocketAddress& address);

// IPv4 in 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16; IPv6 fe80 prefix or ::1.
bool IsLocalNetworkAddress(const SocketAddress& address);

// Zeroes the storage and fills it for family 2 (→ 16) or 23 (→ 28); any other family → 0.
std::size_t FillSockaddrStorage(std::uint16_t port, sockaddr_storage* out, std::uint32_t family,
                                const std::uint8_t* address, std::uint32_t scope_id);
// IPv4 and IPv6 structures only; otherwise false and the output is untouched.
bool SocketAddressFromSockaddr(const sockaddr_storage& storage, SocketAddress* out);
bool IpFromAddrInfo(IpAddressValue* out, const addrinfo* info);

}  // namespace talk_base
