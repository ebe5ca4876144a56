#include "platform/socket_events.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/message_thread_queue.h"

namespace platform {
namespace {

using detail::ThreadQueue;

struct SocketWatch {
  WindowId window;
  std::uint32_t message;
  std::uint32_t selected;
  std::uint32_t armed;  // selected events that may be posted now
  bool stream;
  bool has_peer;    // a stream socket's read, write and close mean nothing before
  bool connecting;  // only the connect's end is watched meanwhile
  std::shared_ptr<ThreadQueue> owner;
};

struct SocketTable {
  std::mutex lock;
  std::unordered_map<int, SocketWatch> watches;  // by descriptor, under lock
};

SocketTable& Sockets() {
  static SocketTable* table = new SocketTable;  // process lifetime: threads end after statics
  return *table;
}

// Under the table lock.
void EraseLocked(SocketTable& table, std::unordered_map<int, SocketWatch>::iterator it) {
  it->second.owner->AddSocketWatches(-1);
  table.watches.erase(it);
}

void WakeOwner(const std::shared_ptr<ThreadQueue>& owner) {
  // The owner's own calls are seen by its loop before it waits again.
  if (owner != nullptr && owner != detail::CurrentQueueIfAny()) owner->Wake();
}

// Poll events for what is armed; 0 leaves the socket out, since poll reports a hang-up
// on any socket it is given, and an unconnected one looks hung up.
short PollEventsFor(const SocketWatch& w) {
  if (w.connecting) return (w.armed & kSocketConnect) ? POLLOUT : 0;
  short events = 0;
  if (w.armed & kSocketAccept) events |= POLLIN;
  if (!w.stream || w.has_peer) {
    if (w.armed & kSocketRead) events |= POLLIN;
    if (w.armed & kSocketWrite) events |= POLLOUT;
    if (w.armed & kSocketClose) events |= POLLRDHUP;
  }
  return events;
}

int PendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return SocketErrorFromErrno(error);
}

// 1 data waits, 0 none (end of stream or an error), -1 cannot tell yet.
int UnreadData(int fd) {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return 1;
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
}

// Turns one poll result into posts (read before close, so the data comes first) and
// disarms what it posted; under the table lock.
void Interpret(int fd, SocketWatch& w, short revents, std::vector<WindowMessage>* posts) {
  auto post = [&](std::uint32_t event, int error) {
    posts->push_back({w.window, w.message, static_cast<std::uintptr_t>(fd), SocketEventParam(event, error)});
  };
  const bool trouble = revents & (POLLERR | POLLHUP | POLLNVAL);
  if (w.connecting) {
    if (!(revents & POLLOUT) && !trouble) return;
    int error = PendingError(fd);
    if (error == 0 && (revents & POLLNVAL)) error = kWsaEnotsock;
    w.connecting = false;
    w.armed &= ~kSocketConnect;
    if (error == 0) {
      w.has_peer = true;  // read, write and close are watched from the next round
    } else {
      w.armed = 0;  // nothing follows a failed connect
    }
    post(kSocketConnect, error);
    return;
  }
  if ((w.armed & kSocketAccept) && (revents & (POLLIN | POLLERR))) {
    w.armed &= ~kSocketAccept;
    post(kSocketAccept, 0);
  }
  if (w.stream && !w.has_peer) {
    if (trouble) w.armed = 0;
    return;
  }
  // Taken before the read's peek, which would take the error for itself.
  const int close_error = (trouble && (w.armed & kSocketClose)) ? PendingError(fd) : 0;
  if ((w.armed & kSocketRead) && (revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP))) {
    // A datagram socket's error is read by its next receive; a stream at its end has
    // nothing to read: its close says so.
    const int unread = w.stream ? UnreadData(fd) : 1;
    if (unread >= 0) w.armed &= ~kSocketRead;
    if (unread > 0) post(kSocketRead, 0);
  }
  if ((w.armed & kSocketWrite) && (revents & (POLLOUT | POLLERR | POLLHUP))) {
    w.armed &= ~kSocketWrite;
    if (!w.stream || !trouble) post(kSocketWrite, 0);
  }
  if ((w.armed & kSocketClose) && (revents & (POLLRDHUP | POLLERR | POLLHUP))) {
    w.armed &= ~kSocketClose;
    post(kSocketClose, close_error);
  }
  if (trouble) w.armed = 0;  // a hang-up stays reported: only a new arming polls again
}

}  // namespace

bool SelectSocketEvents(int fd, WindowId window, std::uint32_t message, std::uint32_t events) {
  if (window == kNoWindow || events == 0) {
    ForgetSocketEvents(fd);
    return true;
  }
  std::shared_ptr<detail::WindowRecord> record = detail::FindWindowRecord(window, true);
  if (record == nullptr) return false;
  int type = 0;
  socklen_t length = sizeof(type);
  const bool stream = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
  sockaddr_storage peer{};
  length = sizeof(peer);
  const bool has_peer = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
  SocketTable& table = Sockets();
  {
    std::scoped_lock guard(table.lock);
    bool connecting = false;
    auto it = table.watches.find(fd);
    if (it != table.watches.end()) {
      connecting = it->second.connecting;  // a selection made while a connect runs keeps it
      EraseLocked(table, it);
    }
    SocketWatch w{window, message, events, events & ~kSocketConnect, stream, has_peer, connecting, record->owner};
    if (connecting && (events & kSocketConnect)) w.armed |= kSocketConnect;
    w.owner->AddSocketWatches(1);
    table.watches.emplace(fd, std::move(w));
  }
  WakeOwner(record->owner);
  return true;
}

void EnableSocketEvents(int fd, std::uint32_t events) {
  std::shared_ptr<ThreadQueue> owner;
  {
    SocketTable& table = Sockets();
    std::scoped_lock guard(table.lock);
    auto it = table.watches.find(fd);
    if (it == table.watches.end()) return;
    SocketWatch& w = it->second;
    events &= w.selected & ~kSocketClose;
    if (events & kSocketConnect) {
      w.connecting = true;
      w.has_peer = false;
    }
    w.armed |= events;
    owner = w.owner;
  }
  WakeOwner(owner);
}

void ForgetSocketEvents(int fd) {
  SocketTable& table = Sockets();
  std::scoped_lock guard(table.lock);
  auto it = table.watches.find(fd);
  if (it != table.watches.end()) EraseLocked(table, it);
}

namespace detail {

void ForgetSocketsOfWindow(WindowId window) {
  SocketTable& table = Sockets();
  std::scoped_lock guard(table.lock);
  for (auto it = table.watches.begin(); it != table.watches.end();) {
    auto next = std::next(it);
    if (it->second.window == window) EraseLocked(table, it);
    it = next;
  }
}

void ForgetSocketsOfQueue(const ThreadQueue* queue) {
  SocketTable& table = Sockets();
  std::scoped_lock guard(table.lock);
  for (auto it = table.watches.begin(); it != table.watches.end();) {
    auto next = std::next(it);
    if (it->second.owner.get() == queue) EraseLocked(table, it);
    it = next;
  }
}

void GatherSocketEvents(ThreadQueue& queue, int timeout_ms) {
  std::vector<pollfd> fds;
  if (timeout_ms != 0) fds.push_back({queue.wake_fd(), POLLIN, 0});
  const std::size_t first_socket = fds.size();
  SocketTable& table = Sockets();
  {
    std::scoped_lock guard(table.lock);
    for (const auto& [fd, w] : table.watches) {
      if (w.owner.get() != &queue) continue;
      const short events = PollEventsFor(w);
      if (events != 0) fds.push_back({fd, events, 0});
    }
  }
  if (fds.empty()) return;
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready <= 0) return;  // a signal or the time-out: the caller looks again
  if (first_socket == 1 && fds[0].revents != 0) queue.ConsumeWake();
  std::vector<WindowMessage> posts;
  {
    std::scoped_lock guard(table.lock);
    for (std::size_t i = first_socket; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = table.watches.find(fds[i].fd);
      // Forgotten or handed to another thread since the poll began: not ours to report.
      if (it == table.watches.end() || it->second.owner.get() != &queue) continue;
      Interpret(fds[i].fd, it->second, fds[i].revents, &posts);
    }
  }
  for (const WindowMessage& msg : posts) queue.Post({msg, nullptr});
}

}  // namespace detail
}  // namespace platform
