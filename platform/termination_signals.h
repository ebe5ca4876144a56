// SIGINT and SIGTERM as a call on a watcher thread of their own, so a program can end in
// order (post a quit, shut down, remove its sockets) instead of being killed at once.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/Status.h"
#include "platform/event_fd.h"

namespace platform {

// Owned by the thread that made it; destroy it on that thread, never from on_signal.
class TerminationSignals {
 public:
  // Blocks both signals in the calling thread, so every thread it starts afterwards has
  // them blocked too, and calls on_signal(signal number) on the watcher thread for each
  // one that arrives. Make it before any other thread starts: a thread that does not
  // block them would still die of them. Programs started later get a clean mask.
  static Result<std::unique_ptr<TerminationSignals>> Watch(std::function<void(int)> on_signal);
  // The same without the watcher thread, which StartWatching starts: signals that come
  // before it stay pending and reach on_signal then. For a start that has better things
  // to do first than to start a thread.
  static Result<std::unique_ptr<TerminationSignals>> Block(std::function<void(int)> on_signal);
  // Starts the watcher thread; later calls do nothing. Call it on the thread that made
  // this. False when no thread could be started: the signals are unblocked again in this
  // thread and end the program as they would without a watcher.
  bool StartWatching();

  // Stops the watcher, waiting for a call in progress. The signals stay blocked: one that
  // comes this late stays pending, and the program still ends with its own exit code.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  TerminationSignals(int signal_fd, EventFd stop) : signal_fd_(signal_fd), stop_(std::move(stop)) {}
  void WatchLoop();

  int signal_fd_ = -1;  // signalfd for SIGINT and SIGTERM; closed after the watcher ended
  EventFd stop_;        // signalled by the destructor
  std::function<void(int)> on_signal_;
  std::thread watcher_;
};

}  // namespace platform
