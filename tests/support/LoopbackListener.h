// The listening half of the loopback fakes that serve each connection on a thread of
// its own (TLS server, proxies): listens on 127.0.0.1 at a free port and hands every
// accepted socket to a function, which may block; destruction wakes every wait made
// with stop_fd() and joins the threads. Its owner calls Stop first in its destructor, so
// that no thread is left using the owner's state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

class LoopbackListener {
 public:
  // serve runs on the connection's thread with the socket and stop_fd(); the socket is
  // closed after it returns. The stop descriptor comes as an argument because the owner's
  // pointer to this listener may still be being assigned when the first connection comes.
  explicit LoopbackListener(std::function<void(int fd, int stop_fd)> serve);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Wakes every wait and joins every thread; the owner calls it first in its destructor,
  // while what its function uses is still there. Later calls do nothing.
  void Stop();

  std::uint16_t port() const { return port_; }
  int stop_fd() const { return stop_fd_; }
  int ConnectionsAccepted() const { return accepted_; }

 private:
  void AcceptLoop();

  std::function<void(int, int)> serve_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::thread> connections_;  // guarded by mutex_
  std::thread acceptor_;
  bool stopped_ = false;  // the owning thread's only
};

// Waits for fd to be readable: false on the deadline (-1: none) or a stop.
bool WaitReadable(int fd, int stop_fd, int deadline_ms);
bool SendAll(int fd, const void* data, std::size_t length);
// A connected TCP socket to 127.0.0.1:port, or -1.
int ConnectLoopback(std::uint16_t port);
// Copies bytes both ways between two sockets until either side closes or a stop.
void RelayBothWays(int a, int b, int stop_fd);

}  // namespace test_support
