/*
 * Drives one system socket descriptor for the physical socket server: calls keep error_ in Winsock
 * numbers and add DE_* flags to enabled_events_ to say which readiness the server's wait loop
 * should report next. Connect to an unresolved name starts a HostResolverThread in CS_CONNECTING;
 * OnResolveResult then connects to the resolved address or closes with the error. Close releases a
 * pending lookup, closes the descriptor and clears the flags; the destructor calls it.
 */
#include "talk_base/socket/PhysicalSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_numbers.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "talk_base/socket/socket_calls.h"

namespace talk_base {
namespace {

bool IsDatagram(int fd) {
  int type = 0;
  socklen_t length = sizeof(type);
  // A descriptor that is not a socket fails getsockopt and is treated as a stream.
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

PhysicalSocket::PhysicalSocket(PhysicalSocketServer* server, int fd) : SystemSocket(fd), server_(server) {
  // With -1 the socket starts closed with no descriptor and no events.
  if (fd_ >= 0) {
    udp_ = IsDatagram(fd_);
    state_ = CS_CONNECTED;
  }
}

PhysicalSocket::~PhysicalSocket() { PhysicalSocket::Close(); }

bool PhysicalSocket::Create(int family, int type) {
  // Any earlier descriptor and pending lookup are dropped first.
  Close();
  fd_ = OpenSocket(family, type, &error_);
  udp_ = type == kDatagram;
  // Datagram sockets wait for read and write at once; stream sockets get their flags from Connect,
  // Listen and the I/O calls.
  if (udp_) enabled_events_ = DE_READ | DE_WRITE;
  return fd_ >= 0;
}

void PhysicalSocket::SetErrorFromErrno(int saved_errno) { error_ = platform::SocketErrorFromErrno(saved_errno); }

int PhysicalSocket::Connect(const SocketAddress& address) {
  // Also refused while resolving, connecting, listening or connected, without touching the socket.
  if (state_ != CS_CLOSED) {
    SetError(platform::kWsaEalready);
    return -1;
  }
  if (!address.IsUnresolved()) return DoConnect(address);
  LOG(LS_VERBOSE) << "Resolving addr in PhysicalSocket::Connect";
  resolver_ = StartHostLookup(address, this, &PhysicalSocket::OnResolveResult);
  state_ = CS_CONNECTING;
  return 0;
}

int PhysicalSocket::DoConnect(const SocketAddress& address) {
  // A socket with no descriptor yet is created here as a stream of the target's family.
  if (fd_ < 0 && !Create(static_cast<int>(address.Family()), kStream)) return -1;
  if (ConnectSocket(fd_, address, &error_) < 0) return -1;
  // A non-negative result with error_ still set means the connect is under way.
  state_ = error_ == 0 ? CS_CONNECTED : CS_CONNECTING;
  // Also after an instant success, so that the owner still hears the connect event.
  enabled_events_ |= DE_CONNECT | DE_READ | DE_WRITE;
  return 0;
}

void PhysicalSocket::OnResolveResult(SignalThread* thread) {
  // A result from a lookup this socket no longer holds is ignored.
  if (thread != resolver_) return;
  int error = resolver_->error();
  if (error == 0) {
    const SocketAddress resolved = resolver_->address();
    state_ = CS_CLOSED;  // connecting for real from here
    error = DoConnect(resolved) == 0 ? 0 : GetError();
  } else {
    Close();
  }
  // The close event carries either the lookup's error or the connect's.
  if (error != 0) {
    SetError(error);
    SignalCloseEvent(this, error);
  }
}

int PhysicalSocket::DoSend(const void* data, std::size_t length, const SocketAddress* to) {
  bool wants_write = false;
  const int sent = SendOnSocket(fd_, data, length, to, &error_, &wants_write);
  // A send that would block asks for a write event, so the owner learns when to retry.
  if (wants_write) enabled_events_ |= DE_WRITE;
  return sent;
}

int PhysicalSocket::Recv(void* buffer, std::size_t capacity) {
  const ssize_t received = ::recv(fd_, buffer, capacity, 0);
  const int saved = errno;
  if (received == 0 && capacity != 0 && !udp_) {
    // The close event follows from the wait loop, once nothing is left to read.
    LOG(LS_WARNING) << "EOF from socket; deferring close event";
    enabled_events_ |= DE_READ;
    SetError(platform::kWsaEwouldblock);
    return -1;
  }
  SetErrorFromErrno(received < 0 ? saved : 0);
  // Would-block counts as success: read events stay enabled and nothing is logged; datagram
  // sockets keep read enabled even after a hard error, so later datagrams are still reported.
  const bool success = received >= 0 || IsBlockingErrorCode(error_);
  if (success || udp_) enabled_events_ |= DE_READ;
  if (!success) LOG(LS_VERBOSE) << "talk_base::PhysicalSocket::Recv" << ": " << "Error = " << ErrorNumberText(error_);
  return static_cast<int>(received);
}

int PhysicalSocket::RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  const ssize_t received = ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&storage), &length);
  SetErrorFromErrno(received < 0 ? errno : 0);
  const bool success = received >= 0 || IsBlockingErrorCode(error_);
  // from is filled only when bytes arrived.
  if (received >= 0 && from != nullptr) SocketAddressFromSockaddr(storage, from);
  if (success || udp_) enabled_events_ |= DE_READ;
  if (!success) LOG(LS_VERBOSE) << "talk_base::PhysicalSocket::RecvFrom" << ": " << "Error = " << ErrorNumberText(error_);
  return static_cast<int>(received);
}

int PhysicalSocket::Listen(int backlog) {
  const int result = ::listen(fd_, backlog);
  SetErrorFromErrno(result < 0 ? errno : 0);
  if (result < 0) return -1;
  enabled_events_ |= DE_ACCEPT;
  // Listening uses CS_CONNECTING, so a later Connect is refused.
  state_ = CS_CONNECTING;
  return 0;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  // SOCK_CLOEXEC keeps the accepted descriptor out of programs started through exec.
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
  SetErrorFromErrno(fd < 0 ? errno : 0);
  // Asked again also after a failure: a connection reset before it was taken must not
  // leave the listener deaf.
  enabled_events_ |= DE_ACCEPT;
  if (fd < 0) return nullptr;
  if (from != nullptr) SocketAddressFromSockaddr(storage, from);
  return server_->WrapSocket(fd);
}

int PhysicalSocket::Close() {
  if (resolver_ != nullptr) {
    resolver_->Destroy(false);  // it deletes itself once its worker ends
    resolver_ = nullptr;
  }
  // Closing twice, or before Create, only resets the state and reports success.
  if (fd_ < 0) {
    state_ = CS_CLOSED;
    return 0;
  }
  const int result = ::close(fd_);
  SetErrorFromErrno(result < 0 ? errno : 0);
  // The descriptor is forgotten even when close fails, so it is never closed twice.
  fd_ = -1;
  state_ = CS_CLOSED;
  enabled_events_ = 0;
  return result < 0 ? -1 : 0;
}


}  // namespace talk_base
