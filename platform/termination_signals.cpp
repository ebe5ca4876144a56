/*
 * Turns SIGINT and SIGTERM into calls: Block masks both signals in the calling thread and opens a
 * signalfd plus a stop event, Watch also starts the watcher thread, and WatchLoop polls both
 * descriptors, reading one signal record per round and passing its number to on_signal. The
 * destructor signals the stop event and joins the thread before closing the signalfd, so the loop
 * never polls a closed descriptor.
 */
#include "platform/termination_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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
  Result<std::unique_ptr<TerminationSignals>> signals = Block(std::move(on_signal));
  // On failure the object is dropped here: its destructor closes the signalfd, and StartWatching
  // has already unblocked the signals.
  if (signals.ok() && !signals.value()->StartWatching()) {
    return Status::Error(SystemErrorFromErrno(EAGAIN), "cannot start the signal watcher thread");
  }
  return signals;
}

bool TerminationSignals::StartWatching() {
  if (watcher_.joinable()) return true;
  try {
    watcher_ = std::thread([this] { WatchLoop(); });
  } catch (const std::system_error&) {
    // Nobody would ever read them: they act as they would without a watcher.
    const sigset_t set = TerminationSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
  return true;
}

Result<std::unique_ptr<TerminationSignals>> TerminationSignals::Block(std::function<void(int)> on_signal) {
  const sigset_t set = TerminationSet();
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return Status::Error(SystemErrorFromErrno(rc), std::string("cannot block SIGINT and SIGTERM: ") + std::strerror(rc));
  }
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) {
    // Saved before the unblock call, which could overwrite errno.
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
    // Stop is checked first: a signal ready in the same round stays pending and never reaches
    // on_signal.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    signalfd_siginfo info{};
    const ssize_t n = ::read(signal_fd_, &info, sizeof(info));
    // A short or failed read is skipped and the loop polls again.
    if (n == static_cast<ssize_t>(sizeof(info))) on_signal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace platform
