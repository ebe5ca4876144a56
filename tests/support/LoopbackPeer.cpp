#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return in;
}

// Port 0 makes the kernel choose a free port, which getsockname then writes to *port; on a failed
// bind it closes the socket before throwing.
int BoundSocket(int type, std::uint16_t* port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in in = Loopback(0);
  socklen_t len = sizeof(in);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  *port = ntohs(in.sin_port);
  return fd;
}

// Leaves -1 behind, so a second call, such as the destructor's after CloseConnection, does
// nothing.
void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Waits until fd is readable or the deadline (counted from start) passes.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is recomputed after each wakeup, so an interrupted poll resumes with what
    // remains rather than the whole deadline; at or past the deadline it returns false without
    // polling.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

std::chrono::steady_clock::time_point After(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

LoopbackTcpPeer::~LoopbackTcpPeer() {
  CloseFd(&connection_);
  CloseFd(&listener_);
}

std::uint16_t LoopbackTcpPeer::Listen() {
  std::uint16_t port = 0;
  listener_ = BoundSocket(SOCK_STREAM, &port);
  if (::listen(listener_, 8) != 0) throw std::runtime_error("listen failed");
  return port;
}

bool LoopbackTcpPeer::Accept(int deadline_ms) {
  CloseFd(&connection_);
  // Any earlier connection is closed even when no new one arrives, so a failed Accept leaves no
  // connection open.
  if (listener_ < 0 || !WaitReadable(listener_, After(deadline_ms))) return false;
  connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return connection_ >= 0;
}

bool LoopbackTcpPeer::Connect(std::uint16_t port) {
  CloseFd(&connection_);
  connection_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in in = Loopback(port);
  return ::connect(connection_, reinterpret_cast<const sockaddr*>(&in), sizeof(in)) == 0;
}

void LoopbackTcpPeer::StopListening() { CloseFd(&listener_); }

bool LoopbackTcpPeer::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string LoopbackTcpPeer::Read(std::size_t n, int deadline_ms) {
  std::string out;
  const auto deadline = After(deadline_ms);
  while (out.size() < n && WaitReadable(connection_, deadline)) {
    char buffer[65536];
    // Never asks for more than is still owed, so bytes beyond n stay in the socket for the next
    // Read.
    const std::size_t want = std::min(sizeof(buffer), n - out.size());
    const ssize_t got = ::recv(connection_, buffer, want, 0);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

bool LoopbackTcpPeer::WaitForEndOfStream(int deadline_ms) {
  const auto deadline = After(deadline_ms);
  while (WaitReadable(connection_, deadline)) {
    char buffer[4096];
    const ssize_t got = ::recv(connection_, buffer, sizeof(buffer), 0);
    if (got == 0) return true;
    // A reset counts as the other side having closed; any other error does not.
    if (got < 0) return errno == ECONNRESET;
  }
  return false;
}

void LoopbackTcpPeer::CloseConnection(bool abort) {
  if (abort && connection_ >= 0) {
    const linger hard{1, 0};  // a zero linger makes close send a reset
    ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  }
  CloseFd(&connection_);
}

LoopbackUdpPeer::LoopbackUdpPeer() { fd_ = BoundSocket(SOCK_DGRAM, &port_); }

LoopbackUdpPeer::~LoopbackUdpPeer() { CloseFd(&fd_); }

bool LoopbackUdpPeer::SendTo(std::uint16_t port, std::string_view bytes) {
  const sockaddr_in in = Loopback(port);
  return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&in), sizeof(in)) ==
         static_cast<ssize_t>(bytes.size());
}

bool LoopbackUdpPeer::Receive(std::string* bytes, std::uint16_t* from_port, int deadline_ms) {
  if (!WaitReadable(fd_, After(deadline_ms))) return false;
  // A 65536-byte buffer holds any UDP datagram, so none is cut short.
  std::vector<char> buffer(65536);
  sockaddr_in from{};
  socklen_t len = sizeof(from);
  const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (got < 0) return false;
  bytes->assign(buffer.data(), static_cast<std::size_t>(got));
  if (from_port != nullptr) *from_port = ntohs(from.sin_port);
  return true;
}

EchoServer::EchoServer() {
  tcp_ = BoundSocket(SOCK_STREAM, &tcp_port_);
  if (::listen(tcp_, 16) != 0) throw std::runtime_error("listen failed");
  udp_ = BoundSocket(SOCK_DGRAM, &udp_port_);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

EchoServer::~EchoServer() {
  const std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof(one));
  thread_.join();
  CloseFd(&stop_);
  CloseFd(&udp_);
  CloseFd(&tcp_);
}

void EchoServer::Run() {
  std::map<int, std::string> connections;  // fd → bytes not yet echoed
  std::vector<char> buffer(65536);
  for (;;) {
    std::vector<pollfd> fds = {{stop_, POLLIN, 0}, {tcp_, POLLIN, 0}, {udp_, POLLIN, 0}};
    for (const auto& [fd, pending] : connections) {
      // A connection with bytes still owed is polled for writing only, so nothing new is read
      // until its echo is sent; for example, 10 bytes read and 4 sent leave 6 pending and keep
      // POLLOUT.
      fds.push_back({fd, static_cast<short>(pending.empty() ? POLLIN : POLLOUT), 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop eventfd is checked before any other socket, so a stop ends the loop even when other
    // sockets are ready too.
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections[fd];
    }
    if (fds[2].revents & POLLIN) {
      sockaddr_storage from{};
      socklen_t len = sizeof(from);
      const ssize_t got = ::recvfrom(udp_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      // The reply goes to the address each datagram came from, so several senders can share the
      // one socket.
      if (got >= 0) ::sendto(udp_, buffer.data(), static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    for (std::size_t i = 3; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      std::string& pending = connections[fd];
      bool closed = false;
      if (pending.empty()) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) closed = true;
        else pending.assign(buffer.data(), static_cast<std::size_t>(got));
      } else {
        const ssize_t sent = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // MSG_DONTWAIT keeps a full send buffer from blocking the thread; on EAGAIN the bytes stay
        // pending for the next POLLOUT.
        if (sent < 0 && errno != EAGAIN) closed = true;
        else if (sent > 0) pending.erase(0, static_cast<std::size_t>(sent));
      }
      if (closed) {
        ::close(fd);
        connections.erase(fd);
      }
    }
  }
  // Connections still open at a stop are closed here; the destructor closes the listening and UDP
  // sockets after the join.
  for (const auto& entry : connections) ::close(entry.first);
}

}  // namespace test_support
