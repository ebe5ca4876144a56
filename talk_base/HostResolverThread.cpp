/*
 * Resolves a host name on a worker thread: DoWork asks getaddrinfo for IPv4 addresses and keeps
 * those matching the address's family, and OnWorkDone writes the first one back into the address.
 */
#include "talk_base/HostResolverThread.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/error_numbers.h"

namespace talk_base {

int ResolveHostname(const std::string& hostname, std::uint32_t family, std::vector<IpAddressValue>* addresses) {
  if (addresses == nullptr) return -1;
  addresses->clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_ADDRCONFIG;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* result = nullptr;
  const int rc = ::getaddrinfo(hostname.c_str(), nullptr, &hints, &result);
  // A failed lookup returns the getaddrinfo code mapped together with errno, leaving the list
  // cleared.
  if (rc != 0) return platform::ResolverErrorFromGai(rc, errno);
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    IpAddressValue ip;
    if (!IpFromAddrInfo(&ip, entry)) continue;
    if (family == kFamilyNone || ip.family == family) addresses->push_back(ip);
  }
  ::freeaddrinfo(result);
  return 0;
}

void HostResolverThread::DoWork() { error_ = ResolveHostname(address_.hostname(), address_.Family(), &addresses_); }

void HostResolverThread::OnWorkDone() {
  // With no address found the address is left as it was; a caller reads the error instead.
  if (addresses_.empty()) return;
  address_.SetIP(addresses_.front());
  address_.SetScopeId(0);
}

}  // namespace talk_base
