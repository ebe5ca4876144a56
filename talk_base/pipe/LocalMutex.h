// The critical section of the Windows utility classes: a recursive lock behind the
// Lockable interface, taken through AutoLock.
#pragma once

#include <mutex>

#include "talk_base/base/CriticalLock.h"

namespace talk_base {

class LocalMutex : public Lockable {
 public:
  LocalMutex() = default;
  LocalMutex(const LocalMutex&) = delete;
  LocalMutex& operator=(const LocalMutex&) = delete;
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;  // the same thread may lock again, as with a critical section
};

}  // namespace talk_base
