#include "talk_base/window/Win32Socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/error_numbers.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/socket_events.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/socket/socket_calls.h"

namespace talk_base {
namespace {

constexpr std::uint32_t kConnectEvents =
    platform::kSocketRead | platform::kSocketWrite | platform::kSocketConnect | platform::kSocketClose;
constexpr std::uint32_t kAcceptedEvents = platform::kSocketRead | platform::kSocketWrite | platform::kSocketClose;

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool HasUnreadData(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

// The socket's event window. The socket owns it until Close, which hands it to its
// window's end: a socket deleted from its own handler is still inside this object's
// OnMessage then, so the object is freed by the loop afterwards, never in place.
class Win32Socket::EventSink : public Win32Window {
 public:
  explicit EventSink(Win32Socket* parent) : parent_(parent) {}

  void Dispose() {
    parent_ = nullptr;
    if (handle() != platform::kNoWindow) {
      Destroy();  // OnNcDestroy takes it from here
    } else {
      delete this;
    }
  }

 protected:
  bool OnMessage(std::uint32_t id, std::uintptr_t first, std::intptr_t second, std::intptr_t* result) override {
    if (id == kSocketNotify && parent_ != nullptr) {
      *result = 0;
      parent_->OnSocketNotify(static_cast<int>(first), platform::SocketEventOf(second), platform::SocketErrorOf(second));
      return true;  // this object may be disposed by now: nothing more of it is read
    }
    return Win32Window::OnMessage(id, first, second, result);
  }

  void OnNcDestroy() override {
    if (parent_ != nullptr) {
      LOG(LS_ERROR) << "EventSink hwnd is being destroyed, but the event sink hasn't yet been disposed.";
      return;
    }
    platform::DestroyLater(platform::CurrentMessageThread(), std::unique_ptr<EventSink>(this));
  }

 private:
  Win32Socket* parent_;  // null once disposed
};

Win32Socket::Win32Socket() = default;

Win32Socket::~Win32Socket() { Close(); }

bool Win32Socket::Create(int family, int type) {
  Close();
  fd_ = OpenSocket(family, type, &error_);
  if (fd_ < 0) return false;
  SetNonBlocking(fd_);
  if (type == 2) return SetAsync(platform::kSocketRead | platform::kSocketWrite);
  return true;
}

bool Win32Socket::Attach(int fd) {
  Close();
  fd_ = fd;
  SetNonBlocking(fd_);
  state_ = CS_CONNECTED;
  return SetAsync(kAcceptedEvents);
}

platform::WindowId Win32Socket::event_window() const {
  return sink_ == nullptr ? platform::kNoWindow : sink_->handle();
}

void Win32Socket::KeepErrno(int saved_errno) { error_ = platform::SocketErrorFromErrno(saved_errno); }

bool Win32Socket::CreateSink() {
  if (sink_ != nullptr) return true;
  sink_ = new EventSink(this);
  if (sink_->Create(kEventWindowTitle, 10, 10)) return true;
  DropSink();
  return false;
}

void Win32Socket::DropSink() {
  EventSink* sink = sink_;
  sink_ = nullptr;
  if (sink != nullptr) sink->Dispose();
}

bool Win32Socket::SetAsync(std::uint32_t events) {
  if (CreateSink() && platform::SelectSocketEvents(fd_, sink_->handle(), kSocketNotify, events)) return true;
  Close();
  error_ = platform::kWsaEnobufs;  // no window to take the events: nothing to wait with
  return false;
}

int Win32Socket::Connect(const SocketAddress& address) {
  if (state_ != CS_CLOSED) {
    SetError(platform::kWsaEalready);
    return -1;
  }
  if (!address.IsUnresolved()) return DoConnect(address);
  LOG(LS_INFO) << "talk_base::Win32Socket::Connect" << ": " << "async dns lookup (" << address.hostname() << ")";
  // The loop must not block in a lookup: a worker resolves, and the answer comes back
  // through this thread's queue.
  dns_ = StartHostLookup(address, this, &Win32Socket::OnDnsNotify);
  state_ = CS_CONNECTING;
  return 0;
}

int Win32Socket::DoConnect(const SocketAddress& address) {
  if (fd_ < 0 && !Create(static_cast<int>(address.Family()), 1)) return -1;
  if (!SetAsync(kConnectEvents)) return -1;
  connect_time_ = ClockMilliseconds();
  if (ConnectSocket(fd_, address, &error_) < 0) {
    const int error = error_;
    Close();
    error_ = error;
    return -1;
  }
  // Also after an instant success: the owner still hears its connect event.
  platform::EnableSocketEvents(fd_, platform::kSocketConnect);
  state_ = error_ == 0 ? CS_CONNECTED : CS_CONNECTING;
  addr_ = address;
  return 0;
}

void Win32Socket::OnDnsNotify(SignalThread* thread) {
  if (thread == nullptr || thread != dns_) return;
  HostResolverThread* dns = dns_;
  dns_ = nullptr;
  int error = dns->error();
  const SocketAddress resolved = dns->address();
  dns->Release();  // freed once its completion has run
  LOG(LS_INFO) << "talk_base::Win32Socket::OnDnsNotify" << ": " << "(" << resolved.HostOrIPString() << ", " << error
               << ")";
  if (error == 0) {
    state_ = CS_CLOSED;  // connecting for real from here
    if (DoConnect(resolved) != 0) error = error_;
  } else {
    Close();
  }
  if (error != 0) {
    error_ = error;
    SignalCloseEvent(this, error);  // may delete this object: nothing after it
  }
}

int Win32Socket::DoSend(const void* data, std::size_t length, const SocketAddress* to) {
  bool wants_write = false;
  const int sent = SendOnSocket(fd_, data, length, to, &error_, &wants_write);
  if (wants_write) platform::EnableSocketEvents(fd_, platform::kSocketWrite);
  return sent;
}

int Win32Socket::Recv(void* buffer, std::size_t capacity) {
  const ssize_t received = ::recv(fd_, buffer, capacity, 0);
  KeepErrno(received < 0 ? errno : 0);
  platform::EnableSocketEvents(fd_, platform::kSocketRead);
  if (closing_) RepostDeferredClose();
  return received < 0 ? -1 : static_cast<int>(received);
}

int Win32Socket::RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  const ssize_t received =
      ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&storage), &length);
  KeepErrno(received < 0 ? errno : 0);
  if (received >= 0 && from != nullptr) SocketAddressFromSockaddr(storage, from);
  platform::EnableSocketEvents(fd_, platform::kSocketRead);
  if (closing_) RepostDeferredClose();
  return received < 0 ? -1 : static_cast<int>(received);
}

void Win32Socket::RepostDeferredClose() {
  closing_ = false;
  if (sink_ == nullptr) return;
  platform::PostWindowMessage(sink_->handle(), kSocketNotify, static_cast<std::uintptr_t>(fd_),
                              platform::SocketEventParam(platform::kSocketClose, close_error_));
}

int Win32Socket::Listen(int backlog) {
  const int result = ::listen(fd_, backlog);
  const int saved = errno;
  if (!SetAsync(platform::kSocketAccept)) return -1;
  KeepErrno(result < 0 ? saved : 0);
  if (result == 0) state_ = CS_CONNECTING;
  return result < 0 ? -1 : 0;
}

AsyncSocket* Win32Socket::Accept(SocketAddress* from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
  KeepErrno(fd < 0 ? errno : 0);
  // Also after a failure: a connection reset before it was taken must not leave the
  // listener deaf.
  platform::EnableSocketEvents(fd_, platform::kSocketAccept);
  if (fd < 0) return nullptr;
  if (from != nullptr) SocketAddressFromSockaddr(storage, from);
  auto accepted = std::make_unique<Win32Socket>();
  if (!accepted->Attach(fd)) return nullptr;  // its Close has closed fd
  return accepted.release();
}

int Win32Socket::Close() {
  int result = 0;
  if (fd_ >= 0) {
    platform::ForgetSocketEvents(fd_);  // before the number can be reused
    result = ::close(fd_);
    KeepErrno(result < 0 ? errno : 0);
    fd_ = -1;
    closing_ = false;
  }
  if (dns_ != nullptr) {
    dns_->Destroy(false);  // it deletes itself once its worker ends; no completion follows
    dns_ = nullptr;
  }
  DropSink();
  addr_ = SocketAddress();
  state_ = CS_CLOSED;
  return result < 0 ? -1 : 0;
}

void Win32Socket::OnSocketNotify(int socket, std::uint32_t event, int error) {
  if (socket != fd_) return;  // left from a socket closed since
  error_ = error;
  switch (event) {
    case platform::kSocketRead:
    case platform::kSocketAccept:
      if (error == 0) SignalReadEvent(this);
      return;
    case platform::kSocketWrite:
      if (error == 0) SignalWriteEvent(this);
      return;
    case platform::kSocketConnect:
      if (error == 0) {
        state_ = CS_CONNECTED;
        SignalConnectEvent(this);
        return;
      }
      break;
    case platform::kSocketClose:
      closing_ = true;
      close_error_ = error;
      if (HasUnreadData(fd_)) return;  // the next Recv posts the close again
      closing_ = false;                    // one close per connection
      break;
    default:
      return;
  }
  state_ = CS_CLOSED;
  SignalCloseEvent(this, error);  // may delete this object: nothing after it
}


}  // namespace talk_base
