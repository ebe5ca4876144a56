/*
 * Registers a non-blocking socket with its PhysicalSocketServer and turns the flags the server
 * derives from poll into connect, read, write and close signals. The server asks
 * GetRequestedEvents what to poll for, then calls OnPreEvent and OnEvent for each ready round. A
 * close is only noted in OnEvent and is raised later by CheckSignalClose, which the server calls
 * while building its next poll list, once no unread data remains. id_ ties events to one life of
 * the descriptor: Close sets it to 0 and Create gives a fresh one, so a handler that closes or
 * remakes the socket stops the rest of that round's flags.
 */
#include "talk_base/socket/SocketEventDispatcher.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>

#include "talk_base/base/logging.h"

namespace talk_base {
namespace {

// If reading the flags fails, the descriptor is left as it was.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// The counter is shared by every instance; when it wraps past the top it skips 0.
std::uint32_t SocketEventDispatcher::NextId() {
  static std::atomic<std::uint32_t> counter{0};
  std::uint32_t id = ++counter;
  while (id == 0) id = ++counter;  // 0 means "closed"
  return id;
}

SocketEventDispatcher::SocketEventDispatcher(PhysicalSocketServer* server) : PhysicalSocket(server) {}

// An accepted socket is registered at once and asks for reads and writes from the start.
SocketEventDispatcher::SocketEventDispatcher(PhysicalSocketServer* server, int accepted_fd)
    : PhysicalSocket(server, accepted_fd) {
  SetNonBlocking(fd_);
  enabled_events_ = DE_READ | DE_WRITE;
  id_ = NextId();
  server_->AddDispatcher(this);
}

// Unregisters before the base parts go away, so the server never keeps a pointer to a destroyed
// object.
SocketEventDispatcher::~SocketEventDispatcher() { SocketEventDispatcher::Close(); }

bool SocketEventDispatcher::Create(int family, int type) {
  if (!PhysicalSocket::Create(family, type)) return false;
  SetNonBlocking(fd_);
  server_->AddDispatcher(this);
  id_ = NextId();
  return true;
}

// Only an open socket is unregistered; clearing signal_close_ keeps a noted close from being
// raised for a socket that is already closed.
int SocketEventDispatcher::Close() {
  if (fd_ >= 0) {
    id_ = 0;
    signal_close_ = false;
    server_->RemoveDispatcher(this);
  }
  return PhysicalSocket::Close();
}

std::uint32_t SocketEventDispatcher::GetRequestedEvents() {
  // Datagram sockets ask for their enabled events in any state and are never given DE_CLOSE.
  if (udp_) return enabled_events_;
  // A stream socket that is not connected has nothing to report (a fresh socket would
  // look hung up), and one whose close is already noted must not be told again.
  if (state_ == CS_CLOSED) return 0;
  std::uint32_t flags = enabled_events_;
  if (state_ == CS_CONNECTED && !signal_close_) flags |= DE_CLOSE;
  return flags;
}

void SocketEventDispatcher::OnPreEvent(std::uint32_t flags) {
  if (flags & DE_CONNECT) state_ = CS_CONNECTED;
}

void SocketEventDispatcher::OnEvent(std::uint32_t flags, int error) {
  // Captured before any handler runs: a handler that closes the socket sets id_ to 0, and one that
  // also re-creates it gives a new id, so the later flags of this round are skipped.
  const std::uint32_t id = id_;
  const std::weak_ptr<void> alive = lifetime_;  // a handler may delete this socket
  if (flags & DE_CONNECT) {
    if (flags != DE_CONNECT) LOG(LS_VERBOSE) << "Signalled with DE_CONNECT: " << flags;
    // Each event is one-shot: it is removed from enabled_events_ before the signal, so the server
    // stops polling for it until something sets it again.
    enabled_events_ &= ~DE_CONNECT;
    SignalConnectEvent(this);
    if (alive.expired()) return;
  }
  if ((flags & DE_ACCEPT) && id == id_) {
    enabled_events_ &= ~DE_ACCEPT;
    SignalReadEvent(this);
    if (alive.expired()) return;
  }
  if ((flags & DE_READ) && id == id_) {
    enabled_events_ &= ~DE_READ;
    SignalReadEvent(this);
    if (alive.expired()) return;
  }
  if ((flags & DE_WRITE) && id == id_) {
    enabled_events_ &= ~DE_WRITE;
    SignalWriteEvent(this);
    if (alive.expired()) return;
  }
  // The close is raised by CheckSignalClose before the next poll, not here, so reads still pending
  // are delivered first.
  if ((flags & DE_CLOSE) && id == id_) {
    signal_close_ = true;
    signal_error_ = error;
  }
}

bool SocketEventDispatcher::CheckSignalClose() {
  if (!signal_close_) return false;
  char byte = 0;
  // A peeked byte means unread data: the close stays pending and the socket stays in the poll for
  // reads, until a peek returns 0 or fails.
  if (::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return false;  // data first
  state_ = CS_CLOSED;
  signal_close_ = false;
  SignalCloseEvent(this, signal_error_);  // may delete this object: nothing after it
  return true;
}

}  // namespace talk_base
