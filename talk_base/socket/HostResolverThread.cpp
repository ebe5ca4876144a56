/*
 * Looks up IPv4 addresses for a host name, through getaddrinfo or a lookup a test installed, and
 * keeps those of the requested family. HostResolverThread runs that lookup on its worker from a
 * copy of the requested address, then on completion writes the first result back into that
 * address.
 */
#include "talk_base/socket/HostResolverThread.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "platform/error_numbers.h"

namespace talk_base {

namespace {
// Atomic so a test can swap the lookup while other threads resolve.
std::atomic<HostLookup> g_lookup{nullptr};  // null: the system's
}  // namespace

int SystemHostLookup(const std::string& hostname, std::vector<IpAddressValue>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // No AI_ADDRCONFIG: on a machine whose only interface is loopback it would refuse every
  // IPv4 answer, "localhost" included.
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* result = nullptr;
  const int rc = ::getaddrinfo(hostname.c_str(), nullptr, &hints, &result);
  // The getaddrinfo code and errno are mapped to a resolver error; the list stays empty.
  if (rc != 0) return platform::ResolverErrorFromGai(rc, errno);
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    IpAddressValue ip;
    if (IpFromAddrInfo(&ip, entry)) addresses->push_back(ip);
  }
  ::freeaddrinfo(result);
  return 0;
}

HostLookup SetHostLookupForTesting(HostLookup lookup) { return g_lookup.exchange(lookup); }

int ResolveHostname(const std::string& hostname, std::uint32_t family, std::vector<IpAddressValue>* addresses) {
  if (addresses == nullptr) return -1;
  addresses->clear();
  // Loaded once per call, so a swap during a lookup affects only later ones.
  const HostLookup lookup = g_lookup.load();
  std::vector<IpAddressValue> found;
  const int rc = lookup != nullptr ? lookup(hostname, &found) : SystemHostLookup(hostname, &found);
  if (rc != 0) return rc;
  for (const IpAddressValue& ip : found) {
    if (family == kFamilyNone || ip.family == family) addresses->push_back(ip);
  }
  return 0;
}

void HostResolverThread::DoWork() { error_ = ResolveHostname(query_.hostname(), query_.Family(), &addresses_); }

void HostResolverThread::OnWorkDone() {
  address_ = query_;
  // With an error or no matching address, the address stays as asked, host name included.
  if (addresses_.empty()) return;
  address_.SetIP(addresses_.front());
  address_.SetScopeId(0);
}

}  // namespace talk_base
