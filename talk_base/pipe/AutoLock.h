// Holds a Lockable for its scope.
#pragma once

#include "talk_base/base/CriticalLock.h"

namespace talk_base {

class AutoLock {
 public:
  explicit AutoLock(Lockable& lockable) : lockable_(&lockable) { lockable_->lock(); }
  explicit AutoLock(Lockable* lockable) : lockable_(lockable) { lockable_->lock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;
  virtual ~AutoLock() { lockable_->unlock(); }

 private:
  Lockable* lockable_;  // borrowed: the lock outlives the guard
};

}  // namespace talk_base
