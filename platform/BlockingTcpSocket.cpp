/*
 * Wraps one POSIX TCP descriptor for blocking use. Each call checks fd_, repeats blocking waits
 * that EINTR interrupts, and turns a failure into a Winsock-style number through Fail, which also
 * stores it for LastError. The two-step connect makes the socket non-blocking only for the
 * handshake, and FinishConnect makes it blocking again, so later sends and receives behave as
 * after Connect. Close is the only place that closes the descriptor.
 */
#include "platform/BlockingTcpSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error_numbers.h"
#include "platform/socket_syscalls.h"

namespace platform {
namespace {

// This is kept per thread, not per socket: a failure on one thread never replaces the number
// another thread is about to read.
thread_local int last_error = 0;

int Fail(int saved_errno) {
  // Returning the translated number lets callers write return Fail(errno) directly.
  last_error = SocketErrorFromErrno(saved_errno);
  return last_error;
}

}  // namespace

BlockingTcpSocket::~BlockingTcpSocket() { Close(); }

int BlockingTcpSocket::Create() {
  Close();
  fd_ = OpenSystemSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd_ < 0) return Fail(errno);
  if (SetTcpNoDelay(fd_) != 0) {
    // errno is saved before Close, whose close call may change it; a socket whose Nagle setting
    // cannot be turned off is not kept.
    const int saved = errno;
    Close();
    return Fail(saved);
  }
  return 0;
}

int BlockingTcpSocket::Connect(std::uint32_t ipv4_network_order, std::uint16_t port) {
  if (fd_ < 0) return Fail(EBADF);
  const sockaddr_in address = IPv4SocketAddress(ipv4_network_order, port);
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : Fail(errno);
}

int BlockingTcpSocket::StartConnect(std::uint32_t ipv4_network_order, std::uint16_t port) {
  if (fd_ < 0) return Fail(EBADF);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return Fail(errno);
  const sockaddr_in address = IPv4SocketAddress(ipv4_network_order, port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    // The handshake ended at once, so the old flags come back and the socket blocks again.
    return ::fcntl(fd_, F_SETFL, flags) == 0 ? 0 : Fail(errno);
  }
  const int saved = errno;
  // Non-blocking, a connect interrupted by a signal goes on by itself (a second connect
  // would only say it is under way): its end is awaited in FinishConnect like any other.
  if (saved == EINPROGRESS || saved == EINTR) return Fail(EWOULDBLOCK);  // under way: 10035
  return Fail(saved);
}

int BlockingTcpSocket::FinishConnect() {
  if (fd_ < 0) return Fail(EBADF);
  pollfd waiting{fd_, POLLOUT, 0};
  int rc;
  do {
    // There is no time limit: the wait returns when the handshake ends or a shutdown ends it.
    rc = ::poll(&waiting, 1, -1);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return Fail(errno);
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail(errno);
  // SO_ERROR carries the handshake's own result, such as a refusal, once poll has returned.
  if (error != 0) return Fail(error);
  // A shutdown may leave the socket closed without an error of its own: only a peer
  // address proves the connection.
  sockaddr_in peer{};
  socklen_t peer_length = sizeof(peer);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) return Fail(errno);
  // Reads and sends block again, as on a socket connected in one step.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(errno);
  return 0;
}

int BlockingTcpSocket::SendAll(const void* data, std::size_t length) {
  if (fd_ < 0) return Fail(EBADF);
  const auto* at = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t sent = SendNoSignal(fd_, at, length);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // A partial send moves on: 10,000 bytes sent as 6,000 and then 4,000 take two passes.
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
  } while (got < 0 && (errno == EINTR || (receive_wait_limited_ && (errno == EAGAIN || errno == EWOULDBLOCK))));
  if (got < 0) Fail(errno);
  // An orderly close by the peer clears last_error, so LastError does not report an older failure.
  if (got == 0) last_error = 0;
  return static_cast<long>(got);
}

int BlockingTcpSocket::SetReceiveLowWater(std::size_t bytes, std::uint32_t wait_ms) {
  if (fd_ < 0) return Fail(EBADF);
  // The value is clamped into 1 to 2^30 so it fits an int and stays positive: 0 becomes 1.
  const int low = static_cast<int>(std::clamp<std::size_t>(bytes, 1, 1 << 30));
  // The wait is split into seconds and microseconds: 2500 ms gives 2 s and 500,000 µs, and 0
  // leaves receives without a time limit.
  const timeval wait{static_cast<time_t>(wait_ms / 1000), static_cast<suseconds_t>(wait_ms % 1000 * 1000)};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) return Fail(errno);
  receive_wait_limited_ = wait_ms > 0;
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &low, sizeof(low)) != 0) return Fail(errno);
  return 0;
}

int BlockingTcpSocket::Bind(std::uint32_t ipv4_network_order, std::uint16_t port) {
  if (fd_ < 0) return Fail(EBADF);
  const sockaddr_in address = IPv4SocketAddress(ipv4_network_order, port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : Fail(errno);
}

int BlockingTcpSocket::Listen(int backlog) {
  if (fd_ < 0) return Fail(EBADF);
  return ::listen(fd_, backlog) == 0 ? 0 : Fail(errno);
}

int BlockingTcpSocket::Accept(BlockingTcpSocket* out, std::uint32_t* peer_ipv4_network_order, std::uint16_t* peer_port) {
  if (fd_ < 0) return Fail(EBADF);
  // out gives up any descriptor it held before it takes the new one.
  out->Close();
  sockaddr_in peer{};
  socklen_t length = sizeof(peer);
  int fd;
  do {
    fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  (void)SetTcpNoDelay(fd);
  out->fd_ = fd;
  SplitIPv4SocketAddress(peer, peer_ipv4_network_order, peer_port);
  return 0;
}

int BlockingTcpSocket::LocalAddress(std::uint32_t* ipv4_network_order, std::uint16_t* port) const {
  if (fd_ < 0) return Fail(EBADF);
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return Fail(errno);
  SplitIPv4SocketAddress(address, ipv4_network_order, port);
  return 0;
}

void BlockingTcpSocket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

int BlockingTcpSocket::ShutdownSend() {
  if (fd_ < 0) return Fail(EBADF);
  return ::shutdown(fd_, SHUT_WR) == 0 ? 0 : Fail(errno);
}

void BlockingTcpSocket::ShutdownReceive() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RD);
}

int BlockingTcpSocket::SetResetOnClose(bool on) {
  if (fd_ < 0) return Fail(EBADF);
  // Linger on with a zero time makes close reset the connection; linger off gives the usual
  // orderly close.
  const linger how{on ? 1 : 0, 0};
  return ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &how, sizeof(how)) == 0 ? 0 : Fail(errno);
}

void BlockingTcpSocket::Close() {
  // This is cleared even on a closed socket, so a socket created again starts without the
  // receive-wait retry.
  receive_wait_limited_ = false;
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

int BlockingTcpSocket::LastError() { return last_error; }

}  // namespace platform
