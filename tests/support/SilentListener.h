// A loopback listener that never answers a connect: its queue holds one connection that
// is never taken, so the kernel drops every later connect's first packet and the connect
// waits, as one to a machine whose firewall drops it silently does, without anything
// leaving the machine.
#pragma once

#include <cstdint>

namespace test_support {

class SilentListener {
 public:
  SilentListener();  // 127.0.0.1 at a free port
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const { return port_; }
  // A connect to it is waiting for its answer (the kernel lists one to the port as
  // having sent its first packet).
  bool HasWaitingConnect() const;

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;  // the one connection in the queue
  std::uint16_t port_ = 0;
};

}  // namespace test_support
