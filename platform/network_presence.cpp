// Network presence from the interface list.
#include "platform/network_presence.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace platform {

NetworkPresence QueryNetworkPresence(bool loopback_counts) {
  NetworkPresence presence;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return presence;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    const unsigned flags = it->ifa_flags;
    // An interface must be both up and running to count.
    if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0) continue;
    if ((flags & IFF_LOOPBACK) != 0 && !loopback_counts) continue;
    // The first interface that counts sets all three flags and ends the scan; with none, or when
    // getifaddrs fails, all stay false.
    presence = {true, true, true};
    break;
  }
  freeifaddrs(list);
  return presence;
}

}  // namespace platform
