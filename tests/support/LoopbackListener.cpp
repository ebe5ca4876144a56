/*
 * Accepts on a thread of its own and serves each accepted socket on a further thread. Stop writes
 * one eventfd once, which wakes the accept loop and every wait a serving function makes on it. It
 * then joins the acceptor first and every connection thread after. The free helpers poll, send and
 * relay against that same stop descriptor.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

bool WaitReadable(int fd, int stop_fd, int deadline_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  if (poll(fds, 2, deadline_ms) <= 0) return false;
  // A stop wins over readability: when both are reported by the same poll, the caller is still
  // told to stop.
  return (fds[1].revents & POLLIN) == 0;
}

bool SendAll(int fd, const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void RelayBothWays(int a, int b, int stop_fd) {
  char chunk[4096];
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // Once Stop writes the eventfd it stays readable until read, so every poll on it returns at
    // once and the relay ends.
    if (poll(fds, 3, -1) <= 0 || fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = recv(fds[i].fd, chunk, sizeof(chunk), 0);
      // End of stream, a receive error or a failed send to the other side ends the relay in both
      // directions.
      if (n <= 0 || !SendAll(fds[1 - i].fd, chunk, static_cast<std::size_t>(n))) return;
    }
  }
}

LoopbackListener::LoopbackListener(std::function<void(int fd, int stop_fd)> serve) : serve_(std::move(serve)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("LoopbackListener: listen");
  }
  port_ = ntohs(addr.sin_port);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackListener::~LoopbackListener() {
  Stop();
  close(listen_fd_);
  close(stop_fd_);
}

void LoopbackListener::Stop() {
  if (stopped_) return;
  stopped_ = true;
  const std::uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof(one));
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::scoped_lock guard(mutex_);
    // The acceptor is already joined, so no thread can be added while the list is taken; joining
    // outside the lock keeps the mutex free.
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
}

void LoopbackListener::AcceptLoop() {
  while (WaitReadable(listen_fd_, stop_fd_, -1)) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::scoped_lock guard(mutex_);
    connections_.emplace_back([this, fd] {
      serve_(fd, stop_fd_);
      close(fd);
    });
  }
}

}  // namespace test_support
