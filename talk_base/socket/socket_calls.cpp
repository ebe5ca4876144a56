/*
 * Thin wrappers over the system socket calls that the socket classes share. Each takes a
 * descriptor, makes the call and stores the outcome through *error as a Winsock error number,
 * returning -1 on failure and 0 or a byte count otherwise. Options map from AsyncSocket::Option to
 * a level and name, with the don't-fragment option turned into and out of the path-MTU discovery
 * modes. The MTU estimate pings the peer with echoes sized to each plateau in turn, largest first,
 * and takes the first size that is not refused as too large.
 */
#include "talk_base/socket/socket_calls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/error_numbers.h"
#include "platform/socket_syscalls.h"
#include "talk_base/base/logging.h"
#include "talk_base/socket/WinPing.h"

namespace talk_base {
namespace {

constexpr int kErrorBadArguments = 22;  // what the MTU estimate reports when it cannot ping

// Option number → level and name; false for a number we do not know.
bool OptionName(int fd, AsyncSocket::Option option, int* level, int* name) {
  // The don't-fragment level follows the family of the local address; if getsockname fails, the
  // IPv4 option is used.
  switch (option) {
    case AsyncSocket::OPT_DONTFRAGMENT: {
      sockaddr_storage local{};
      socklen_t length = sizeof(local);
      const bool v6 = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.ss_family == AF_INET6;
      *level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
      *name = v6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER;
      return true;
    }
    case AsyncSocket::OPT_RCVBUF: *level = SOL_SOCKET; *name = SO_RCVBUF; return true;
    case AsyncSocket::OPT_SNDBUF: *level = SOL_SOCKET; *name = SO_SNDBUF; return true;
    case AsyncSocket::OPT_NODELAY: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
  }
  return false;
}

}  // namespace

int OpenSocket(int family, int type, int* error) {
  const int system_family = family == static_cast<int>(kFamilyIPv4)   ? AF_INET
                            : family == static_cast<int>(kFamilyIPv6) ? AF_INET6
                                                                      : -1;
  // Type 1 becomes a stream socket and 2 a datagram socket; any other value is refused.
  const int system_type = type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : -1;
  if (system_family < 0 || system_type < 0) {
    *error = system_family < 0 ? platform::kWsaEafnosupport : platform::kWsaEprototype;
    return -1;
  }
  const int fd = platform::OpenSystemSocket(system_family, system_type);
  *error = platform::SocketErrorFromErrno(fd < 0 ? errno : 0);
  return fd;
}

int GetSocketOption(int fd, AsyncSocket::Option option, int* value, int* error) {
  int level = 0;
  int name = 0;
  // An unknown option returns -1 and leaves *error as it was.
  if (!OptionName(fd, option, &level, &name)) return -1;
  socklen_t length = sizeof(*value);
  const int result = ::getsockopt(fd, level, name, value, &length);
  *error = platform::SocketErrorFromErrno(result < 0 ? errno : 0);
  if (result < 0) return -1;
  // IP_PMTUDISC_DO reads as 1; every other discovery mode reads as 0.
  if (option == AsyncSocket::OPT_DONTFRAGMENT) *value = *value == IP_PMTUDISC_DO ? 1 : 0;
  return 0;
}

int SetSocketOption(int fd, AsyncSocket::Option option, int value, int* error) {
  int level = 0;
  int name = 0;
  if (!OptionName(fd, option, &level, &name)) return -1;
  // Any nonzero value forbids fragmenting (IP_PMTUDISC_DO); 0 allows it (IP_PMTUDISC_DONT).
  if (option == AsyncSocket::OPT_DONTFRAGMENT) value = value != 0 ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  const int result = ::setsockopt(fd, level, name, &value, sizeof(value));
  *error = platform::SocketErrorFromErrno(result < 0 ? errno : 0);
  return result < 0 ? -1 : 0;
}

SocketAddress SocketLocalAddress(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  SocketAddress address;
  // On failure the address stays default-constructed and *error is not involved.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    LOG(LS_WARNING) << "GetLocalAddress: unable to get local addr, socket=" << fd;
    return address;
  }
  SocketAddressFromSockaddr(storage, &address);
  return address;
}

SocketAddress SocketRemoteAddress(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  SocketAddress address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    LOG(LS_WARNING) << "GetRemoteAddress: unable to get remote addr, socket=" << fd;
    return address;
  }
  SocketAddressFromSockaddr(storage, &address);
  return address;
}

int BindSocket(int fd, const SocketAddress& address, int* error) {
  // A negative descriptor is refused before any system call.
  if (fd < 0) {
    *error = platform::kWsaEnotsock;
    return -1;
  }
  sockaddr_storage storage;
  const std::size_t length = address.ToSockaddrStorage(&storage);
  const int result = ::bind(fd, reinterpret_cast<sockaddr*>(&storage), static_cast<socklen_t>(length));
  *error = platform::SocketErrorFromErrno(result < 0 ? errno : 0);
  return result < 0 ? -1 : 0;
}

int ConnectSocket(int fd, const SocketAddress& address, int* error) {
  sockaddr_storage storage;
  const std::size_t length = address.ToSockaddrStorage(&storage);
  const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), static_cast<socklen_t>(length));
  *error = platform::SocketErrorFromErrno(result < 0 ? errno : 0);
  // A connect still in progress counts as success: it returns 0 while *error holds the blocking
  // code, so the caller can tell a pending connect from a finished one.
  return result < 0 && !IsBlockingErrorCode(*error) ? -1 : 0;
}

int SendOnSocket(int fd, const void* data, std::size_t length, const SocketAddress* to, int* error, bool* wants_write) {
  ssize_t sent = 0;
  if (to == nullptr) {
    sent = platform::SendNoSignal(fd, data, length);
  } else {
    sockaddr_storage storage;
    const std::size_t address_length = to->ToSockaddrStorage(&storage);
    sent = platform::SendNoSignal(fd, data, length, reinterpret_cast<sockaddr*>(&storage),
                                  static_cast<socklen_t>(address_length));
  }
  *error = platform::SocketErrorFromErrno(sent < 0 ? errno : 0);
  *wants_write = (sent < 0 && IsBlockingErrorCode(*error)) || (sent >= 0 && static_cast<std::size_t>(sent) < length);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int EstimateSocketMtu(int fd, std::uint16_t* mtu, int* error) {
  const SocketAddress remote = SocketRemoteAddress(fd);
  // An unconnected socket has no remote address, so nothing is pinged.
  if (remote.IsEmpty()) {
    *error = platform::kWsaEnotconn;
    return -1;
  }
  const int failed = EstimatePathMtu(remote, mtu);
  // *error is written only on failure; a success leaves it as it was.
  if (failed != 0) *error = failed;
  return failed == 0 ? 0 : -1;
}

int EstimatePathMtu(const SocketAddress& remote, std::uint16_t* mtu) {
  WinPing ping;
  // An invalid ping object has no IPv4 socket, so no estimate is tried.
  if (!ping.IsValid()) return kErrorBadArguments;
  // Subtracted so header and payload together fill the plateau: for IPv4 the plateau 1492 sends
  // 1464 bytes of payload.
  const std::size_t header = remote.Family() == kFamilyIPv6 ? 48 : remote.Family() == kFamilyIPv4 ? 28 : 8;
  for (const std::uint16_t plateau : kMtuPlateaus) {
    // Each echo waits up to 10000 ms, with a TTL of 1 and fragmentation forbidden.
    switch (ping.SendEcho(remote.IP(), plateau - header, 10000, 1, false)) {
      case WinPing::PING_FAIL:
        // A failed echo ends the whole estimate instead of trying smaller sizes.
        return kErrorBadArguments;
      case WinPing::PING_TOO_LARGE:
        continue;
      // A success, a timeout or a rejected parameter all take this plateau: if 2002 is too large
      // and 1492 then times out, the result is 1492.
      default:
        *mtu = plateau;
        return 0;
    }
  }
  return kErrorBadArguments;  // every plateau too large: no size to give
}

}  // namespace talk_base
