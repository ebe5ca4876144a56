#include "platform/event_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/error_numbers.h"

namespace platform {

Result<EventFd> EventFd::Create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved), "eventfd: error " + std::to_string(saved));
  }
  return EventFd(fd);
}

EventFd& EventFd::operator=(EventFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

EventFd::~EventFd() {
  if (fd_ >= 0) ::close(fd_);
}

void EventFd::Signal() {
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses the add, and that one is signalled already.
  while (::write(fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

bool EventFd::Wait(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    std::uint64_t count = 0;
    if (::read(fd_, &count, sizeof(count)) == sizeof(count)) return true;  // reset to 0
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(left);
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) == 0 && timeout_ms >= 0) {
      // Timed out in poll; the loop reads once more in case it raced with a signal.
      std::uint64_t late = 0;
      return ::read(fd_, &late, sizeof(late)) == sizeof(late);
    }
  }
}

}  // namespace platform
