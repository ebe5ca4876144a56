#include "tests/support/SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/WaitUntil.h"

namespace test_support {

SilentListener::SilentListener() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // A backlog of 0 holds one connection: the filler's, whose handshake completes.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 0) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw std::runtime_error("SilentListener: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  filler_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  (void)connect(filler_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  pollfd queued{listen_fd_, POLLIN, 0};
  if (poll(&queued, 1, static_cast<int>(kWaitDeadline.count())) != 1) {
    throw std::runtime_error("SilentListener: its own connection never queued");
  }
}

SilentListener::~SilentListener() {
  if (filler_fd_ >= 0) close(filler_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

}  // namespace test_support
