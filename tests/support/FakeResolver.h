// Names that exist nowhere, answered without a query: a lookup of one would otherwise go
// to the machine's resolver and from there off the machine.
#pragma once

#include "talk_base/socket/HostResolverThread.h"

namespace test_support {

// For its lifetime, names under ".invalid" are not found (11001) at once; every other
// name still goes to the system's resolver, where the hosts file knows "localhost".
class ScopedNotFoundNames {
 public:
  ScopedNotFoundNames();
  ~ScopedNotFoundNames();
  ScopedNotFoundNames(const ScopedNotFoundNames&) = delete;
  ScopedNotFoundNames& operator=(const ScopedNotFoundNames&) = delete;

 private:
  talk_base::HostLookup previous_;
};

}  // namespace test_support
