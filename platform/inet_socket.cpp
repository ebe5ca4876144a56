/*
 * Builds IPv4 sockets through OpenSystemSocket with SOCK_NONBLOCK, so every call returns at once
 * and waiting is done with poll. SocketError turns each failure into a Status carrying a Winsock
 * number; it reads errno first, so it must run before any close that could change errno. A
 * connection finishes through poll and SO_ERROR. Sends go through SendNoSignal, receives straight
 * to recv and recvfrom.
 */
#include "platform/inet_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/error_numbers.h"
#include "platform/socket_syscalls.h"

namespace platform {
namespace {

Status SocketError(const char* what) {
  const int saved = errno;
  return Status::Error(SocketErrorFromErrno(saved), what);
}

Result<int> OpenSocket(int type) {
  const int fd = OpenSystemSocket(AF_INET, type | SOCK_NONBLOCK);
  if (fd < 0) return SocketError("socket");
  return fd;
}

}  // namespace

Result<int> ConnectTcpIPv4(std::uint32_t ip_network_order, std::uint16_t port, int timeout_ms) {
  Result<int> opened = OpenSocket(SOCK_STREAM);
  if (!opened.ok()) return opened.move_as_status();
  const int fd = opened.value();
  const sockaddr_in address = IPv4SocketAddress(ip_network_order, port);
  // A non-blocking connect normally reports EINPROGRESS; one that completes at once returns the
  // socket straight away.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (errno != EINPROGRESS) {
    Status failed = SocketError("connect");
    ::close(fd);
    return failed;
  }
  pollfd entry{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  int error = 0;
  socklen_t error_size = sizeof error;
  if (ready < 0) {
    error = errno;
  } else if (ready == 0) {
    ::close(fd);
    return Status::Error(kWsaEtimedout, "connect timed out");
  } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_size) != 0) {
    error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);
  return Status::Error(SocketErrorFromErrno(error), "connect");
}

Result<int> OpenUdpIPv4() {
  Result<int> opened = OpenSocket(SOCK_DGRAM);
  if (!opened.ok()) return opened.move_as_status();
  const sockaddr_in any = IPv4SocketAddress(INADDR_ANY, 0);
  // The any address takes datagrams on every local interface, and port 0 lets the kernel pick a
  // free port.
  if (::bind(opened.value(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    Status failed = SocketError("bind");
    ::close(opened.value());
    return failed;
  }
  return opened;
}

Result<std::size_t> SendSocket(int fd, const void* data, std::size_t length) {
  const ssize_t sent = SendNoSignal(fd, data, length);
  if (sent < 0) return SocketError("send");
  return static_cast<std::size_t>(sent);
}

Result<std::size_t> ReceiveSocket(int fd, void* buffer, std::size_t length) {
  const ssize_t got = ::recv(fd, buffer, length, 0);
  if (got < 0) return SocketError("recv");
  return static_cast<std::size_t>(got);
}

Result<std::size_t> SendDatagram(int fd, std::uint32_t ip_network_order, std::uint16_t port, const void* data,
                                 std::size_t length) {
  const sockaddr_in to = IPv4SocketAddress(ip_network_order, port);
  const ssize_t sent = SendNoSignal(fd, data, length, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent < 0) return SocketError("sendto");
  return static_cast<std::size_t>(sent);
}

Result<std::size_t> ReceiveDatagram(int fd, void* buffer, std::size_t length, std::uint32_t* from_ip,
                                    std::uint16_t* from_port) {
  sockaddr_in from{};
  socklen_t from_size = sizeof from;
  const ssize_t got = ::recvfrom(fd, buffer, length, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
  if (got < 0) return SocketError("recvfrom");
  SplitIPv4SocketAddress(from, from_ip, from_port);
  return static_cast<std::size_t>(got);
}

void ShutdownSocket(int fd) {
  // A negative fd is skipped and shutdown's own errors are ignored, which makes a second call
  // harmless.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

Result<int> PollSockets(PollEntry* entries, std::size_t count, int timeout_ms) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].fd;
    fds[i].events = static_cast<short>((entries[i].want_read ? POLLIN : 0) | (entries[i].want_write ? POLLOUT : 0));
  }
  // poll skips entries with a negative fd and leaves their revents at 0, so they come out neither
  // readable nor writable.
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready < 0) {
    // A signal is reported as 0, the same as a time-out, so the caller just polls again.
    if (errno == EINTR) return 0;
    return SocketError("poll");
  }
  for (std::size_t i = 0; i < count; ++i) {
    const short got = fds[i].revents;
    // An entry comes out readable or writable only if it asked for that.
    entries[i].readable = entries[i].want_read && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = entries[i].want_write && (got & (POLLOUT | POLLERR)) != 0;
  }
  return ready;
}

}  // namespace platform
