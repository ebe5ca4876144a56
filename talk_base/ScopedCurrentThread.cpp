/*
 * Makes this object the registry's current thread when none is set; destruction stops it and
 * clears the entry only if it still points here.
 */
#include "talk_base/ScopedCurrentThread.h"

#include "talk_base/CurrentThreadRegistry.h"

namespace talk_base {

ScopedCurrentThread::ScopedCurrentThread() {
  if (CurrentThreadRegistry::Peek() == nullptr) CurrentThreadRegistry::SetCurrentThread(this);
}

ScopedCurrentThread::~ScopedCurrentThread() {
  Stop();
  if (CurrentThreadRegistry::Peek() == this) CurrentThreadRegistry::SetCurrentThread(nullptr);
}

}  // namespace talk_base
