#include "platform/termination_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_numbers.h"

namespace platform {
namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

Result<std::unique_ptr<TerminationSignals>> TerminationSignals::Watch(std::function<void(int)> on_signal) {
  const sigset_t set = TerminationSet();
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return Status::Error(SystemErrorFromErrno(rc), std::string("cannot block SIGINT and SIGTERM: ") + std::strerror(rc));
  }
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Status::Error(SystemErrorFromErrno(saved), std::string("signalfd: ") + std::strerror(saved));
  }
  Result<EventFd> stop = EventFd::Create();
  if (!stop.ok()) {
    ::close(fd);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return stop.move_as_status();
  }
  std::unique_ptr<TerminationSignals> signals(new TerminationSignals(fd, std::move(stop.value())));
  signals->on_signal_ = std::move(on_signal);
  signals->watcher_ = std::thread([raw = signals.get()] { raw->WatchLoop(); });
  return signals;
}

TerminationSignals::~TerminationSignals() {
  stop_.Signal();
  if (watcher_.joinable()) watcher_.join();
  ::close(signal_fd_);
}

void TerminationSignals::WatchLoop() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    signalfd_siginfo info{};
    const ssize_t n = ::read(signal_fd_, &info, sizeof(info));
    if (n == static_cast<ssize_t>(sizeof(info))) on_signal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace platform
