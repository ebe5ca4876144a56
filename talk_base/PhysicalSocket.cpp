/*
 * Runs each socket call straight on the system descriptor, stores the translated errno as the
 * socket's error and ORs into enabled_events_ the DE_* events to wait for next. Connect to an
 * unresolved name hands the address to a HostResolverThread, and OnResolveResult then finishes the
 * connect or raises a close event. Close ends both the pending lookup and the descriptor.
 */
#include "talk_base/PhysicalSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_numbers.h"
#include "talk_base/HostResolverThread.h"
#include "talk_base/PhysicalSocketServer.h"
#include "talk_base/WinPing.h"
#include "talk_base/logging.h"

namespace talk_base {
namespace {

constexpr int kErrorBadArguments = 22;  // what the MTU estimate reports when it cannot ping

// Maps the talk_base family to the system one; -1 for any other value makes Create fail with an
// address-family error.
int SystemFamily(int family) {
  if (family == static_cast<int>(kFamilyIPv4)) return AF_INET;
  if (family == static_cast<int>(kFamilyIPv6)) return AF_INET6;
  return -1;
}

// Likewise for the socket type; -1 makes Create report a protocol-type error unless the family
// already failed.
int SystemType(int type) {
  if (type == PhysicalSocket::kStream) return SOCK_STREAM;
  if (type == PhysicalSocket::kDatagram) return SOCK_DGRAM;
  return -1;
}

bool IsDatagram(int fd) {
  int type = 0;
  socklen_t length = sizeof(type);
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

// Option number → level and name; false for a number we do not know.
bool OptionName(int fd, AsyncSocket::Option option, int* level, int* name) {
  switch (option) {
    case AsyncSocket::OPT_DONTFRAGMENT: {
      sockaddr_storage local{};
      socklen_t length = sizeof(local);
      // Don't-fragment is set at the IPv6 level only when the bound local address is IPv6; an
      // unbound socket or a failed lookup falls back to the IPv4 level.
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

// Only a descriptor passed in starts connected, and no events are enabled until a read, write or
// accept asks for them.
PhysicalSocket::PhysicalSocket(PhysicalSocketServer* server, int fd) : server_(server), fd_(fd) {
  if (fd_ >= 0) {
    udp_ = IsDatagram(fd_);
    state_ = CS_CONNECTED;
  }
}

PhysicalSocket::~PhysicalSocket() { PhysicalSocket::Close(); }

bool PhysicalSocket::Create(int family, int type) {
  Close();
  const int system_family = SystemFamily(family);
  const int system_type = SystemType(type);
  if (system_family < 0 || system_type < 0) {
    error_ = system_family < 0 ? platform::kWsaEafnosupport : platform::kWsaEprototype;
    return false;
  }
  fd_ = ::socket(system_family, system_type | SOCK_CLOEXEC, 0);
  SetErrorFromErrno(fd_ < 0 ? errno : 0);
  udp_ = type == kDatagram;
  // A datagram socket has no connect step, so it asks for reads and writes at once; a stream
  // socket waits for Connect or Listen to ask.
  if (udp_) enabled_events_ = DE_READ | DE_WRITE;
  return fd_ >= 0;
}

void PhysicalSocket::SetErrorFromErrno(int saved_errno) { error_ = platform::SocketErrorFromErrno(saved_errno); }

SocketAddress PhysicalSocket::GetLocalAddress() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  SocketAddress address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    LOG(LS_WARNING) << "GetLocalAddress: unable to get local addr, socket=" << fd_;
    return address;
  }
  SocketAddressFromSockaddr(storage, &address);
  return address;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  SocketAddress address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    LOG(LS_WARNING) << "GetRemoteAddress: unable to get remote addr, socket=" << fd_;
    return address;
  }
  SocketAddressFromSockaddr(storage, &address);
  return address;
}

int PhysicalSocket::Bind(const SocketAddress& address) {
  sockaddr_storage storage;
  const std::size_t length = address.ToSockaddrStorage(&storage);
  const int result = ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), static_cast<socklen_t>(length));
  SetErrorFromErrno(result < 0 ? errno : 0);
  return result < 0 ? -1 : 0;
}

int PhysicalSocket::Connect(const SocketAddress& address) {
  // Only a closed socket may connect; a second Connect while one is pending or open fails with an
  // already-in-progress error.
  if (state_ != CS_CLOSED) {
    SetError(platform::kWsaEalready);
    return -1;
  }
  // A name still to be resolved is looked up on a worker; the call returns 0 at once with the
  // state CS_CONNECTING, and OnResolveResult finishes the connect.
  if (!address.IsUnresolved()) return DoConnect(address);
  LOG(LS_VERBOSE) << "Resolving addr in PhysicalSocket::Connect";
  resolver_ = new HostResolverThread();
  resolver_->set_address(address);
  resolver_->SignalWorkDone.Connect(this, &PhysicalSocket::OnResolveResult);
  resolver_->Start();
  state_ = CS_CONNECTING;
  return 0;
}

int PhysicalSocket::DoConnect(const SocketAddress& address) {
  // Without a descriptor yet, a stream socket of the address's family is created; if that fails,
  // -1 is returned with Create's error.
  if (fd_ < 0 && !Create(static_cast<int>(address.Family()), kStream)) return -1;
  sockaddr_storage storage;
  const std::size_t length = address.ToSockaddrStorage(&storage);
  const int result = ::connect(fd_, reinterpret_cast<sockaddr*>(&storage), static_cast<socklen_t>(length));
  SetErrorFromErrno(result < 0 ? errno : 0);
  if (result < 0) {
    // A non-blocking connect still in progress counts as success; any other error returns -1 and
    // leaves the state unchanged.
    if (!IsBlockingErrorCode(error_)) return -1;
    state_ = CS_CONNECTING;
  } else {
    state_ = CS_CONNECTED;
  }
  // Also after an instant success, so that the owner still hears the connect event.
  enabled_events_ |= DE_CONNECT | DE_READ | DE_WRITE;
  return 0;
}

void PhysicalSocket::OnResolveResult(SignalThread* thread) {
  // Signals from a lookup other than the current one, such as one already handed to Destroy by
  // Close, are ignored.
  if (thread != resolver_) return;
  int error = resolver_->error();
  if (error == 0) {
    const SocketAddress resolved = resolver_->address();
    state_ = CS_CLOSED;  // connecting for real from here
    error = DoConnect(resolved) == 0 ? 0 : GetError();
  } else {
    // A failed lookup closes the socket and its resolver, then the lookup's error is reported as a
    // close event.
    Close();
  }
  if (error != 0) {
    SetError(error);
    SignalCloseEvent(this, error);
  }
}

int PhysicalSocket::Send(const void* data, std::size_t length) {
  // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
  const ssize_t sent = ::send(fd_, data, length, MSG_NOSIGNAL);
  SetErrorFromErrno(sent < 0 ? errno : 0);
  // A short write means the buffer is full as surely as would-block does: ask to hear
  // when there is room, or the rest would wait for an event that never comes.
  if ((sent < 0 && IsBlockingErrorCode(error_)) || (sent >= 0 && static_cast<std::size_t>(sent) < length)) {
    enabled_events_ |= DE_WRITE;
  }
  // For example, 1000 bytes of which the kernel takes 600 returns 600 with DE_WRITE enabled; the
  // remaining 400 are the caller's to send again.
  return static_cast<int>(sent);
}

int PhysicalSocket::SendTo(const void* data, std::size_t length, const SocketAddress& address) {
  sockaddr_storage storage;
  const std::size_t address_length = address.ToSockaddrStorage(&storage);
  const ssize_t sent = ::sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&storage),
                                static_cast<socklen_t>(address_length));
  SetErrorFromErrno(sent < 0 ? errno : 0);
  if ((sent < 0 && IsBlockingErrorCode(error_)) || (sent >= 0 && static_cast<std::size_t>(sent) < length)) {
    enabled_events_ |= DE_WRITE;
  }
  return static_cast<int>(sent);
}

int PhysicalSocket::Recv(void* buffer, std::size_t capacity) {
  const ssize_t received = ::recv(fd_, buffer, capacity, 0);
  const int saved = errno;
  // Zero bytes from a stream socket with room to read means end of stream; a zero-length datagram
  // or a zero-capacity read does not.
  if (received == 0 && capacity != 0 && !udp_) {
    // The close event follows from the wait loop, once nothing is left to read.
    LOG(LS_WARNING) << "EOF from socket; deferring close event";
    enabled_events_ |= DE_READ;
    SetError(platform::kWsaEwouldblock);
    // Callers thus see end of stream as would-block, not as a return of 0.
    return -1;
  }
  SetErrorFromErrno(received < 0 ? saved : 0);
  const bool success = received >= 0 || IsBlockingErrorCode(error_);
  // Reads are asked for again after data or would-block, and on datagram sockets after any error;
  // a stream socket with a hard error stops asking for reads.
  if (success || udp_) enabled_events_ |= DE_READ;
  if (!success) LOG(LS_VERBOSE) << "talk_base::PhysicalSocket::Recv" << ": " << "Error = " << error_;
  return static_cast<int>(received);
}

int PhysicalSocket::RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  const ssize_t received = ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&storage), &length);
  SetErrorFromErrno(received < 0 ? errno : 0);
  const bool success = received >= 0 || IsBlockingErrorCode(error_);
  if (received >= 0 && from != nullptr) SocketAddressFromSockaddr(storage, from);
  if (success || udp_) enabled_events_ |= DE_READ;
  if (!success) LOG(LS_VERBOSE) << "talk_base::PhysicalSocket::RecvFrom" << ": " << "Error = " << error_;
  return static_cast<int>(received);
}

int PhysicalSocket::Listen(int backlog) {
  const int result = ::listen(fd_, backlog);
  SetErrorFromErrno(result < 0 ? errno : 0);
  if (result < 0) return -1;
  enabled_events_ |= DE_ACCEPT;
  state_ = CS_CONNECTING;
  return 0;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
  SetErrorFromErrno(fd < 0 ? errno : 0);
  // Asked again also after a failure: a connection reset before it was taken must not
  // leave the listener deaf.
  enabled_events_ |= DE_ACCEPT;
  if (fd < 0) return nullptr;
  if (from != nullptr) SocketAddressFromSockaddr(storage, from);
  // The new descriptor becomes a connected socket through the server; a failed accept returns null
  // with its error kept.
  return server_->WrapSocket(fd);
}

int PhysicalSocket::Close() {
  if (resolver_ != nullptr) {
    resolver_->Destroy(false);  // it deletes itself once its worker ends
    resolver_ = nullptr;
  }
  // Closing a socket with no descriptor succeeds and leaves enabled_events_ as they were.
  if (fd_ < 0) {
    state_ = CS_CLOSED;
    return 0;
  }
  const int result = ::close(fd_);
  SetErrorFromErrno(result < 0 ? errno : 0);
  fd_ = -1;
  state_ = CS_CLOSED;
  enabled_events_ = 0;
  return result < 0 ? -1 : 0;
}

int PhysicalSocket::EstimateMTU(std::uint16_t* mtu) {
  const SocketAddress remote = GetRemoteAddress();
  if (remote.IsEmpty()) {
    SetError(platform::kWsaEnotconn);
    return -1;
  }
  WinPing ping;
  if (!ping.IsValid()) {
    SetError(kErrorBadArguments);
    return -1;
  }
  // The header size is taken off each plateau so the whole packet matches it: for a plateau P on
  // IPv4 the echo carries P − 28 bytes.
  const std::size_t header = remote.Family() == kFamilyIPv6 ? 48 : remote.Family() == kFamilyIPv4 ? 28 : 8;
  // Plateaus are tried in their listed order; the first echo that is not too large sets the MTU, a
  // failed ping ends the search, and running out of plateaus fails too.
  for (const std::uint16_t plateau : kMtuPlateaus) {
    switch (ping.SendEcho(remote.IP(), plateau - header, 10000, 1, false)) {
      case WinPing::PING_FAIL:
        SetError(kErrorBadArguments);
        return -1;
      case WinPing::PING_TOO_LARGE:
        continue;
      default:
        *mtu = plateau;
        return 0;
    }
  }
  SetError(kErrorBadArguments);
  return -1;
}

int PhysicalSocket::GetOption(Option option, int* value) {
  int level = 0;
  int name = 0;
  // An unknown option returns -1 without touching the socket's error.
  if (!OptionName(fd_, option, &level, &name)) return -1;
  socklen_t length = sizeof(*value);
  const int result = ::getsockopt(fd_, level, name, value, &length);
  SetErrorFromErrno(result < 0 ? errno : 0);
  if (result < 0) return -1;
  // The kernel's discovery mode reads as 1 only for IP_PMTUDISC_DO, so any other mode reads as
  // fragmenting allowed.
  if (option == OPT_DONTFRAGMENT) *value = *value == IP_PMTUDISC_DO ? 1 : 0;
  return 0;
}

int PhysicalSocket::SetOption(Option option, int value) {
  int level = 0;
  int name = 0;
  if (!OptionName(fd_, option, &level, &name)) return -1;
  if (option == OPT_DONTFRAGMENT) value = value != 0 ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  const int result = ::setsockopt(fd_, level, name, &value, sizeof(value));
  SetErrorFromErrno(result < 0 ? errno : 0);
  return result < 0 ? -1 : 0;
}

}  // namespace talk_base
