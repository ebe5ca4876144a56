#include "platform/BlockingTcpSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_numbers.h"

namespace platform {
namespace {

thread_local int last_error = 0;

int Fail(int saved_errno) {
  last_error = SocketErrorFromErrno(saved_errno);
  return last_error;
}

}  // namespace

BlockingTcpSocket::~BlockingTcpSocket() { Close(); }

int BlockingTcpSocket::Create() {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) return Fail(errno);
  const int on = 1;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
    const int saved = errno;
    Close();
    return Fail(saved);
  }
  return 0;
}

int BlockingTcpSocket::Connect(std::uint32_t ipv4_network_order, std::uint16_t port) {
  if (fd_ < 0) return Fail(EBADF);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ipv4_network_order;
  address.sin_port = htons(port);
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : Fail(errno);
}

int BlockingTcpSocket::SendAll(const void* data, std::size_t length) {
  if (fd_ < 0) return Fail(EBADF);
  const auto* at = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL: a peer that went away is an error number, not a SIGPIPE.
    const ssize_t sent = ::send(fd_, at, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    at += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return 0;
}

long BlockingTcpSocket::Receive(void* buffer, std::size_t length) {
  if (fd_ < 0) {
    Fail(EBADF);
    return -1;
  }
  ssize_t got;
  do {
    got = ::recv(fd_, buffer, length, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) Fail(errno);
  if (got == 0) last_error = 0;
  return static_cast<long>(got);
}

int BlockingTcpSocket::Bind(std::uint32_t ipv4_network_order, std::uint16_t port) {
  if (fd_ < 0) return Fail(EBADF);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ipv4_network_order;
  address.sin_port = htons(port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : Fail(errno);
}

int BlockingTcpSocket::Listen(int backlog) {
  if (fd_ < 0) return Fail(EBADF);
  return ::listen(fd_, backlog) == 0 ? 0 : Fail(errno);
}

int BlockingTcpSocket::Accept(BlockingTcpSocket* out, std::uint32_t* peer_ipv4_network_order, std::uint16_t* peer_port) {
  if (fd_ < 0) return Fail(EBADF);
  out->Close();
  sockaddr_in peer{};
  socklen_t length = sizeof(peer);
  int fd;
  do {
    fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  out->fd_ = fd;
  *peer_ipv4_network_order = peer.sin_addr.s_addr;
  *peer_port = ntohs(peer.sin_port);
  return 0;
}

int BlockingTcpSocket::LocalAddress(std::uint32_t* ipv4_network_order, std::uint16_t* port) const {
  if (fd_ < 0) return Fail(EBADF);
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return Fail(errno);
  *ipv4_network_order = address.sin_addr.s_addr;
  *port = ntohs(address.sin_port);
  return 0;
}

void BlockingTcpSocket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void BlockingTcpSocket::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

int BlockingTcpSocket::LastError() { return last_error; }

}  // namespace platform
