// An unnamed auto-reset event, not signalled at first. Its handle is a descriptor that
// poll() can watch beside a pipe's socket, which is how closing a pipe wakes its waits.
#pragma once

#include "platform/event_fd.h"
#include "platform/wait.h"

namespace talk_base {

// Thread-safe: any thread may notify or wait.
class WindowsEvent {
 public:
  // Throws Exception "Cannot create windows event with error = %d".
  WindowsEvent();
  virtual ~WindowsEvent() = default;
  WindowsEvent(const WindowsEvent&) = delete;
  WindowsEvent& operator=(const WindowsEvent&) = delete;

  void notify();
  // True when signalled within the time-out; the signal is consumed (auto-reset).
  bool waitForEvent(int timeout_ms = platform::kWaitInfinite);
  // Readable while signalled; watching it consumes nothing.
  int getHandle() const { return event_.fd(); }

 private:
  platform::EventFd event_;
};

}  // namespace talk_base
