// Which talk_base::Thread stands for each OS thread. The registry's first use wraps the
// calling OS thread in a thread object of its own when it has none.
#pragma once

namespace talk_base {

class Thread;

class CurrentThreadRegistry {
 public:
  static CurrentThreadRegistry& Instance();
  // The calling OS thread's current thread, or null.
  static Thread* CurrentThread();
  static void SetCurrentThread(Thread* thread);
  // The slot alone, without creating the registry.
  static Thread* Peek();

 private:
  CurrentThreadRegistry() = default;
  Thread* first_wrapped_ = nullptr;  // the thread object the registry made; lives for the process
};

// Same as CurrentThreadRegistry::CurrentThread.
Thread* CurrentThread();

}  // namespace talk_base
