// A loopback listener that answers no connect, as a server behind a firewall that drops
// the attempt: its queue of one is taken by a connection of its own that it never
// accepts, so the kernel drops every later handshake and a connect to it waits for the
// kernel's whole time-out (tests/support/TcpTable.h sees such a connect under way).
#pragma once

#include <cstdint>

namespace test_support {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const { return port_; }
  static const char* Host() { return "127.0.0.1"; }

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
