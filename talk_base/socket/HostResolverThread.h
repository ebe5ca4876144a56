// Resolves one host name on a worker thread and reports on the creating thread through
// SignalWorkDone; the socket server, the HTTP client, the proxy detection and the UDP
// session manager use it so that no thread of theirs blocks on a lookup.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/SignalThread.h"

namespace talk_base {

// Empties the list and appends the IPv4 addresses of the name that match family (any
// when family is 0). → 0, -1 without a list, or the lookup's error (11001 not found, ...).
int ResolveHostname(const std::string& hostname, std::uint32_t family, std::vector<IpAddressValue>* addresses);

// What ResolveHostname asks: fills the (empty) list with the name's IPv4 addresses and
// returns 0, or the lookup's error. The system's resolver unless a test put another in.
using HostLookup = int (*)(const std::string& hostname, std::vector<IpAddressValue>* addresses);
int SystemHostLookup(const std::string& hostname, std::vector<IpAddressValue>* addresses);
// Tests: a name that exists nowhere cannot be looked up without asking the network, so
// they answer such names themselves. Null puts the system's back; returns the one before.
HostLookup SetHostLookupForTesting(HostLookup lookup);

// The worker reads only the name handed to it when the work starts and writes only the
// results, which the creator reads after completion.
class HostResolverThread : public SignalThread {
 public:
  HostResolverThread() { live_.fetch_add(1); }
  // Lookups not yet freed, in the whole process: tests wait for a given-up one to go.
  static int LiveCount() { return live_.load(); }

  // Taken by the next Start; a lookup under way keeps the name it started with.
  void set_address(const SocketAddress& address) { address_ = address; }
  // After completion, the address looked up; after success it holds the first address
  // found, its host name cleared, its port kept.
  const SocketAddress& address() const { return address_; }
  int error() const { return error_; }
  const std::vector<IpAddressValue>& addresses() const { return addresses_; }

 protected:
  ~HostResolverThread() override { live_.fetch_sub(1); }
  void OnWorkStart() override { query_ = address_; }
  void DoWork() override;
  void OnWorkDone() override;

 private:
  SocketAddress address_;  // the creating thread's
  SocketAddress query_;    // written before the worker starts, then the worker's until done
  int error_ = 0;
  std::vector<IpAddressValue> addresses_;
  static inline std::atomic<int> live_{0};
};

}  // namespace talk_base
