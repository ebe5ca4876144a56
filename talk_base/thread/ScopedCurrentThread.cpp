#include "talk_base/thread/ScopedCurrentThread.h"

#include "talk_base/thread/CurrentThreadRegistry.h"

namespace talk_base {

ScopedCurrentThread::ScopedCurrentThread() {
  if (CurrentThreadRegistry::Peek() != nullptr) return;
  CurrentThreadRegistry::SetCurrentThread(this);
  ServeSends();  // its OS thread serves them while it waits in its own send
}

ScopedCurrentThread::~ScopedCurrentThread() {
  Stop();
  if (CurrentThreadRegistry::Peek() == this) CurrentThreadRegistry::SetCurrentThread(nullptr);
}

}  // namespace talk_base
