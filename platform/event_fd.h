// A pollable auto-reset event: one wait consumes however many signals came before it,
// and a descriptor that poll() watches without consuming anything.
#pragma once

#include "platform/Status.h"
#include "platform/wait.h"

namespace platform {

// Thread-safe: any thread may signal, wait or poll it.
class EventFd {
 public:
  static Result<EventFd> Create();
  EventFd(EventFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  EventFd& operator=(EventFd&& other) noexcept;
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  ~EventFd();

  void Signal();
  // True when it was signalled within the time-out; the signal is consumed.
  bool Wait(int timeout_ms = kWaitInfinite);
  // Readable while signalled: for poll() beside other descriptors.
  int fd() const { return fd_; }

 private:
  explicit EventFd(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
