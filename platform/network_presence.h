// Whether the machine has a network, and whether it reaches a LAN or a WAN: an interface
// that is up, running and not loopback counts as both.
#pragma once

namespace platform {

struct NetworkPresence {
  bool up = false;
  bool lan = false;
  bool wan = false;
};

// With loopback_counts, an up loopback interface counts as well (servers on this host).
NetworkPresence QueryNetworkPresence(bool loopback_counts);
inline NetworkPresence QueryNetworkPresence() { return QueryNetworkPresence(false); }

}  // namespace platform
