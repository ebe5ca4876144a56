/*
 * Keeps each OS thread's Thread pointer in a thread-local slot. CurrentThread first builds the
 * process-wide registry, which wraps its first caller in a new Thread kept for the process when
 * that OS thread has none; Peek and SetCurrentThread touch only the slot.
 */
#include "talk_base/thread/CurrentThreadRegistry.h"

#include "talk_base/thread/Thread.h"

namespace talk_base {

namespace {
thread_local Thread* current_thread = nullptr;
}  // namespace

CurrentThreadRegistry& CurrentThreadRegistry::Instance() {
  static CurrentThreadRegistry* registry = [] {
    auto* made = new CurrentThreadRegistry;
    if (current_thread == nullptr) {
      made->first_wrapped_ = new Thread;
      made->first_wrapped_->WrapCurrentThread();
    }
    return made;
  }();
  return *registry;
}

Thread* CurrentThreadRegistry::CurrentThread() {
  Instance();
  return current_thread;
}

void CurrentThreadRegistry::SetCurrentThread(Thread* thread) { current_thread = thread; }

Thread* CurrentThreadRegistry::Peek() { return current_thread; }

Thread* CurrentThread() { return CurrentThreadRegistry::CurrentThread(); }

}  // namespace talk_base
