/*
 * Checks SocketAddress and its free helpers: how host text is classed as an IP literal or kept as
 * an unresolved name, the text forms, equality, the any, loopback and local-network tests, and
 * conversions to and from sockaddr_storage, sockaddr_in and addrinfo. Most tests are case tables
 * run under SCOPED_TRACE, so a failing row is named by its text. Addresses built from text keep
 * that text as hostname, while those built from an IP or a system structure have an empty one,
 * which is why several comparisons and round trips build their inputs from IPs.
 */
#include "talk_base/net/SocketAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace talk_base {
namespace {

// Only full dotted-quad IPv4 or well-formed IPv6 text counts as a literal. A short form, an octet
// above 255, a hex octet, a doubled "::" and empty text all give kFamilyNone and a default
// IpAddressValue, yet the text is still kept as hostname.
TEST(SocketAddress, HostTextIsALiteralOnlyWhenItParses) {
  struct Case {
    const char* text;
    bool literal;
    std::uint32_t family;
  };
  const Case cases[] = {
      {"192.168.1.20", true, kFamilyIPv4}, {"192.168.1", false, kFamilyNone},
      {"1.2.3.256", false, kFamilyNone},   {"server", false, kFamilyNone},
      {"::1", true, kFamilyIPv6},          {"fe80::1", true, kFamilyIPv6},
      {"0x7f.0.0.1", false, kFamilyNone},  {"1::2::3", false, kFamilyNone},
      {"", false, kFamilyNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SocketAddress address(c.text, 80);
    EXPECT_EQ(address.IsLiteral(), c.literal);
    EXPECT_EQ(address.Family(), c.family);
    EXPECT_EQ(address.hostname(), c.text);  // the name is kept either way
    if (c.family == kFamilyNone) {
      EXPECT_EQ(address.IP(), IpAddressValue());
    }
  }
  const SocketAddress parsed("192.168.1.20", 1);
  const std::uint8_t want[4] = {0xc0, 0xa8, 0x01, 0x14};
  EXPECT_EQ(std::memcmp(parsed.IP().address.data(), want, 4), 0);
  EXPECT_EQ(parsed.IPv4Number(), 0xC0A80114u);
}

TEST(SocketAddress, MappedIPv6KeepsItsBytesAndPrintsBack) {
  IpAddressValue ip;
  ASSERT_TRUE(ParseIpAddress("::ffff:10.0.0.1", &ip));
  EXPECT_EQ(ip.family, kFamilyIPv6);
  EXPECT_EQ(ip.address[10], 0xff);
  EXPECT_EQ(ip.address[11], 0xff);
  EXPECT_EQ(ip.address[12], 0x0a);
  EXPECT_EQ(ip.address[15], 0x01);
  EXPECT_EQ(ip.ToString(), "::ffff:10.0.0.1");
}

TEST(SocketAddress, TextForms) {
  IpAddressValue fe80;
  ASSERT_TRUE(ParseIpAddress("fe80::1", &fe80));
  struct Case {
    SocketAddress address;
    const char* text;
  };
  // All three printers must agree. An IPv6 host is bracketed so its colons are not confused with
  // the port's, a name prints as given, and a default address prints an empty host with port 0.
  const Case cases[] = {
      {SocketAddress("server", 80), "server:80"},
      {SocketAddress(0x7F000001u, 5), "127.0.0.1:5"},
      {SocketAddress(fe80, 443), "[fe80::1]:443"},
      {SocketAddress("::1", 8), "[::1]:8"},
      {SocketAddress("10.0.0.1", 8080), "10.0.0.1:8080"},
      {SocketAddress(), ":0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.address.ToString(), c.text);
    EXPECT_EQ(c.address.HostPortString(), c.text);
    std::ostringstream out;
    out << c.address;
    EXPECT_EQ(out.str(), c.text);
  }
  EXPECT_EQ(SocketAddress(0x7F000001u, 5).IPv4Number(), 0x7F000001u);
  // An IPv6 address has no IPv4 number and gives 0.
  EXPECT_EQ(SocketAddress(fe80, 1).IPv4Number(), 0u);
}

TEST(SocketAddress, EmptyAndUnresolved) {
  EXPECT_TRUE(SocketAddress().IsEmpty());
  SocketAddress port_only;
  // A port alone is enough to make the address non-empty.
  port_only.SetPort(1);
  EXPECT_FALSE(port_only.IsEmpty());
  EXPECT_TRUE(SocketAddress("server", 80).IsUnresolved());
  EXPECT_FALSE(SocketAddress("127.0.0.1", 80).IsUnresolved());
  EXPECT_FALSE(SocketAddress(0x7F000001u, 80).IsUnresolved());

  // Setting an IP on a name-built address drops the name, so it then prints as the IP.
  SocketAddress resolved("server", 80);
  resolved.SetIP(IpAddressValue::FromIPv4(0x0A000001));
  EXPECT_FALSE(resolved.IsUnresolved());
  EXPECT_EQ(resolved.hostname(), "");
  EXPECT_EQ(resolved.ToString(), "10.0.0.1:80");
}

TEST(SocketAddress, Comparisons) {
  struct Case {
    const char* what;
    SocketAddress a, b;
    bool equal;
  };
  const Case cases[] = {
      {"unresolved names compare by port only", SocketAddress("a", 80), SocketAddress("b", 80), true},
      {"ports differ", SocketAddress("a", 80), SocketAddress("a", 81), false},
      {"same IPv4", SocketAddress("10.0.0.1", 1), SocketAddress(0x0A000001u, 1), true},
      {"different IPv4", SocketAddress("10.0.0.1", 1), SocketAddress("10.0.0.2", 1), false},
      {"any-address compares names", SocketAddress("0.0.0.0", 1), SocketAddress(0u, 1), false},
      {"any-address, both built from IP", SocketAddress(0u, 1), SocketAddress(0u, 1), true},
      {"v4 vs v6 loopback", SocketAddress("127.0.0.1", 1), SocketAddress("::1", 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

TEST(SocketAddress, AnyLoopbackAndLocalNetwork) {
  auto ip = [](const char* text) {
    IpAddressValue value;
    EXPECT_TRUE(ParseIpAddress(text, &value)) << text;
    return value;
  };
  EXPECT_TRUE(IsAnyIp(ip("0.0.0.0")));
  EXPECT_TRUE(IsAnyIp(ip("::")));
  // A default value has no family, so it is not the any-address of either family.
  EXPECT_FALSE(IsAnyIp(IpAddressValue()));
  EXPECT_TRUE(IsLoopbackIp(ip("127.0.0.1")));
  EXPECT_FALSE(IsLoopbackIp(ip("127.0.0.2")));
  EXPECT_TRUE(IsLoopbackIp(ip("::1")));

  struct Case {
    const char* text;
    bool local;
  };
  const Case cases[] = {
      {"127.1.2.3", true},      {"10.255.0.1", true},    {"172.16.0.1", true}, {"172.31.255.255", true},
      {"172.32.0.1", false},    {"172.15.255.255", false}, {"192.168.0.1", true}, {"192.169.0.1", false},
      {"169.254.3.4", true},    {"8.8.8.8", false},      {"fe80::1", true},    {"::1", true},
      {"fe81::1", false},       {"2001:db8::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsLocalNetworkAddress(SocketAddress(c.text, 0)), c.local);
  }
  // An unresolved name has no IP to test, so it is not local.
  EXPECT_FALSE(IsLocalNetworkAddress(SocketAddress("intranet", 0)));
}

TEST(SocketAddress, SystemStructuresRoundTrip) {
  const SocketAddress cases[] = {SocketAddress("10.1.2.3", 8080), SocketAddress("fe80::1", 443),
                                 SocketAddress(0u, 7)};  // built from IPs: names are empty on both sides
  for (const SocketAddress& original : cases) {
    SCOPED_TRACE(original.ToString());
    sockaddr_storage storage;
    const std::size_t length = original.ToSockaddrStorage(&storage);
    EXPECT_EQ(length, original.Family() == kFamilyIPv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    EXPECT_EQ(storage.ss_family, original.Family() == kFamilyIPv6 ? AF_INET6 : AF_INET);
    // back starts with a name and port, so the check shows that a successful conversion replaces
    // both and leaves no name.
    SocketAddress back("keep-me", 1);
    ASSERT_TRUE(SocketAddressFromSockaddr(storage, &back));
    EXPECT_EQ(back, original);
    EXPECT_EQ(back.hostname(), "");
    EXPECT_FALSE(back.IsLiteral());
  }

  // The IPv6 scope id must survive the trip out to sin6_scope_id and back.
  SocketAddress with_scope("fe80::1", 1);
  with_scope.SetScopeId(3);
  sockaddr_storage storage;
  with_scope.ToSockaddrStorage(&storage);
  EXPECT_EQ(reinterpret_cast<sockaddr_in6&>(storage).sin6_scope_id, 3u);
  SocketAddress back;
  ASSERT_TRUE(SocketAddressFromSockaddr(storage, &back));
  EXPECT_EQ(back.ScopeId(), 3u);

  // An unresolved address fills nothing and reports length 0.
  EXPECT_EQ(SocketAddress("unresolved", 1).ToSockaddrStorage(&storage), 0u);
  storage.ss_family = AF_UNIX;
  SocketAddress untouched("name", 9);
  // A non-IP family is refused and the target is left as it was; a null target is refused too.
  EXPECT_FALSE(SocketAddressFromSockaddr(storage, &untouched));
  EXPECT_EQ(untouched.hostname(), "name");
  EXPECT_FALSE(SocketAddressFromSockaddr(storage, nullptr));
}

TEST(SocketAddress, FillSockaddrInIsIPv4Only) {
  sockaddr_in in4;
  SocketAddress("10.0.0.1", 80).FillSockaddrIn(&in4);
  EXPECT_EQ(in4.sin_family, AF_INET);
  EXPECT_EQ(ntohs(in4.sin_port), 80);
  EXPECT_EQ(ntohl(in4.sin_addr.s_addr), 0x0A000001u);
  // For an IPv6 address the structure is cleared rather than filled, so the family and port
  // written by the call above become 0.
  SocketAddress("::1", 80).FillSockaddrIn(&in4);
  EXPECT_EQ(in4.sin_family, 0);
  EXPECT_EQ(in4.sin_port, 0);
}

TEST(SocketAddress, IpFromAddrInfo) {
  sockaddr_in in4{};
  in4.sin_family = AF_INET;
  in4.sin_addr.s_addr = htonl(0x7F000001);
  addrinfo info{};
  info.ai_family = AF_INET;
  info.ai_addr = reinterpret_cast<sockaddr*>(&in4);
  IpAddressValue ip;
  ASSERT_TRUE(IpFromAddrInfo(&ip, &info));
  EXPECT_TRUE(IsLoopbackIp(ip));

  // Each refused input below (no ai_addr, no addrinfo, a non-IP family) must leave the output
  // value unchanged.
  IpAddressValue untouched = IpAddressValue::FromIPv4(1);
  info.ai_addr = nullptr;
  EXPECT_FALSE(IpFromAddrInfo(&untouched, &info));
  EXPECT_FALSE(IpFromAddrInfo(&untouched, nullptr));
  info.ai_family = AF_UNIX;
  info.ai_addr = reinterpret_cast<sockaddr*>(&in4);
  EXPECT_FALSE(IpFromAddrInfo(&untouched, &info));
  EXPECT_EQ(untouched, IpAddressValue::FromIPv4(1));
}

// Reverses the byte order of a 32-bit value.
TEST(SocketAddress, ByteSwap32) { EXPECT_EQ(ByteSwap32(0x01020304u), 0x04030201u); }

}  // namespace
}  // namespace talk_base
