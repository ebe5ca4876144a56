/*
 * Lists the IPv4 addresses of interfaces that are up, as getifaddrs reports them, and picks one
 * for programs to use.
 */
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::vector<std::uint32_t> UpIPv4Addresses(bool include_loopback) {
  std::vector<std::uint32_t> addresses;
  ifaddrs* list = nullptr;
  // When the list can't be read, the result is empty and FirstLocalIPv4 falls back to loopback.
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    if (!include_loopback && (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    addresses.push_back(ntohl(in->sin_addr.s_addr));
  }
  freeifaddrs(list);
  return addresses;
}

std::uint32_t FirstLocalIPv4() {
  const std::vector<std::uint32_t> addresses = UpIPv4Addresses(false);
  return addresses.empty() ? 0x7F000001u : addresses.front();
}

}  // namespace platform
