#include "talk_base/socket/PhysicalSocketServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_map>

#include "platform/error_numbers.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/socket/SocketEventDispatcher.h"
#include "talk_base/thread/Message.h"

namespace talk_base {

std::unique_ptr<SocketServer> SocketServer::CreateDefault() { return std::make_unique<PhysicalSocketServer>(); }

namespace {

// A walk over the dispatcher list whose position RemoveDispatcher keeps right. A
// position names the dispatcher being visited; an end is one past the last to visit.
class LiveIndex {
 public:
  LiveIndex(std::vector<PhysicalSocketServer::LiveIndexEntry>& live, std::size_t* index, bool is_end)
      : live_(live), index_(index) {
    live_.push_back({index_, is_end});
  }
  ~LiveIndex() {
    live_.erase(std::find_if(live_.begin(), live_.end(), [&](const auto& e) { return e.index == index_; }));
  }
  LiveIndex(const LiveIndex&) = delete;
  LiveIndex& operator=(const LiveIndex&) = delete;

 private:
  std::vector<PhysicalSocketServer::LiveIndexEntry>& live_;
  std::size_t* index_;
};

// No events at all means "leave it out of this poll": poll reports a hang-up on any
// socket, and a fresh unconnected one looks hung up.
short PollEventsFor(std::uint32_t requested) {
  short events = 0;
  if (requested & (DE_READ | DE_ACCEPT)) events |= POLLIN;
  if (requested & (DE_WRITE | DE_CONNECT)) events |= POLLOUT;
  if (requested & DE_CLOSE) events |= POLLRDHUP;
  return events;
}

// The pending error of a socket, in Winsock numbers.
int PendingSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return platform::SocketErrorFromErrno(error);
}

// What poll said about a socket, as dispatcher flags and an error.
std::uint32_t SocketFlags(int fd, short revents, std::uint32_t requested, int* error) {
  std::uint32_t flags = 0;
  *error = 0;
  const bool trouble = revents & (POLLERR | POLLHUP | POLLRDHUP);
  if (trouble && (requested & (DE_CONNECT | DE_CLOSE))) *error = PendingSocketError(fd);
  if ((requested & DE_CONNECT) && (revents & (POLLOUT | POLLERR | POLLHUP))) {
    if (*error != 0) {
      LOG(LS_WARNING) << "PhysicalSocketServer got FD_CONNECT_BIT error " << ErrorNumberText(*error);
      return DE_CLOSE;  // a refused connect is a close
    }
    return DE_CONNECT;
  }
  // A datagram socket's error (an ICMP answer) is read by its next receive.
  if ((revents & (POLLIN | POLLERR)) && (requested & DE_ACCEPT)) flags |= DE_ACCEPT;
  if ((revents & (POLLIN | POLLERR)) && (requested & DE_READ)) flags |= DE_READ;
  if ((revents & (POLLOUT | POLLERR)) && (requested & DE_WRITE)) flags |= DE_WRITE;
  if (trouble && (requested & DE_CLOSE)) {
    if (*error != 0) LOG(LS_WARNING) << "PhysicalSocketServer got FD_CLOSE_BIT error " << *error;
    flags |= DE_CLOSE;
  }
  return flags;
}

}  // namespace

// An event descriptor of the server's own: signalled by writing to it, reset by
// draining it. Signalling is safe from any thread.
class PhysicalSocketServer::Signaler : public Dispatcher {
 public:
  explicit Signaler(PhysicalSocketServer* server)
      : server_(server), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) {
      LOG_ERRNO(LS_ERROR) << "eventfd failed";
      return;
    }
    server_->AddDispatcher(this);
  }
  ~Signaler() override {
    if (fd_ < 0) return;
    server_->RemoveDispatcher(this);
    ::close(fd_);
  }
  void Signal() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);  // a full counter is still signalled
  }
  std::uint32_t GetRequestedEvents() override { return 0; }
  void OnPreEvent(std::uint32_t) override {
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);  // resets it
  }
  void OnEvent(std::uint32_t, int) override { server_->keep_waiting_ = false; }
  int GetEventDescriptor() override { return fd_; }
  int GetSocket() override { return -1; }
  bool CheckSignalClose() override { return false; }

 private:
  PhysicalSocketServer* server_;
  int fd_;
};

PhysicalSocketServer::PhysicalSocketServer() : signal_wakeup_(std::make_unique<Signaler>(this)) {}

PhysicalSocketServer::~PhysicalSocketServer() { signal_wakeup_.reset(); }

AsyncSocket* PhysicalSocketServer::CreateSocket(int family, int type) {
  auto socket = std::make_unique<PhysicalSocket>(this);
  return socket->Create(family, type) ? socket.release() : nullptr;
}

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int family, int type) {
  auto socket = std::make_unique<SocketEventDispatcher>(this);
  return socket->Create(family, type) ? socket.release() : nullptr;
}

AsyncSocket* PhysicalSocketServer::WrapSocket(int fd) { return new SocketEventDispatcher(this, fd); }

void PhysicalSocketServer::WakeUp() { signal_wakeup_->Signal(); }

void PhysicalSocketServer::AddDispatcher(Dispatcher* dispatcher) {
  ScopedCriticalLock guard(lock_);
  if (std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher) == dispatchers_.end()) {
    dispatchers_.push_back(dispatcher);
  }
}

void PhysicalSocketServer::RemoveDispatcher(Dispatcher* dispatcher) {
  ScopedCriticalLock guard(lock_);
  auto it = std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher);
  if (it == dispatchers_.end()) return;
  const std::size_t position = static_cast<std::size_t>(it - dispatchers_.begin());
  dispatchers_.erase(it);
  // A position at or after the removed one moves back by one, so that the loop's next
  // step lands on the dispatcher that followed it (at 0 it wraps, and the step undoes
  // that). An end moves back only when the removed one was inside the walk.
  for (const LiveIndexEntry& live : live_indexes_) {
    if (live.is_end ? *live.index > position : *live.index >= position) --*live.index;
  }
}

bool PhysicalSocketServer::Wait(int ms, bool process_io) {
  const std::uint32_t start = ClockMilliseconds();
  keep_waiting_ = true;
  for (;;) {
    int timeout = kForever;
    if (ms != kForever) timeout = std::max(0, ms - static_cast<int>(MillisecondsSince(start)));
    if (!WaitOnce(timeout, process_io)) return false;
    if (!keep_waiting_) return true;
    if (ms != kForever && static_cast<int>(MillisecondsSince(start)) >= ms) return true;
  }
}

bool PhysicalSocketServer::WaitOnce(int timeout_ms, bool process_io) {
  std::vector<pollfd> fds;
  std::vector<Dispatcher*> owners;  // owners[i] asked for fds[i]
  {
    ScopedCriticalLock guard(lock_);
    std::size_t i = 0;
    LiveIndex live(live_indexes_, &i, false);
    for (; i < dispatchers_.size(); ++i) {  // dispatchers added during the walk are visited too
      Dispatcher* d = dispatchers_[i];
      if (!process_io && d != signal_wakeup_.get()) continue;
      if (d->CheckSignalClose()) continue;
      const int socket = d->GetSocket();
      if (socket >= 0) {
        const short events = PollEventsFor(d->GetRequestedEvents());
        fds.push_back({events != 0 ? socket : -1, events, 0});
      } else {
        fds.push_back({d->GetEventDescriptor(), POLLIN, 0});
      }
      owners.push_back(d);
    }
  }
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return true;
    LOG_ERRNO(LS_ERROR) << "poll failed";
    return false;
  }
  if (ready == 0) return true;

  std::unordered_map<Dispatcher*, short> events;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    if (fds[k].revents != 0) events[owners[k]] = fds[k].revents;
  }
  ScopedCriticalLock guard(lock_);
  // Only dispatchers still listed are told: a handler may close (remove) a later one.
  std::size_t i = 0;
  std::size_t end = dispatchers_.size();
  LiveIndex live_position(live_indexes_, &i, false);
  LiveIndex live_end(live_indexes_, &end, true);
  for (; i < end; ++i) {
    Dispatcher* d = dispatchers_[i];
    auto found = events.find(d);
    if (found == events.end()) continue;
    const short revents = found->second;
    events.erase(found);  // once per round, even if it is seen again at a shifted place
    const int socket = d->GetSocket();
    if (socket < 0) {
      d->OnPreEvent(0);
      d->OnEvent(0, 0);
      continue;
    }
    int error = 0;
    const std::uint32_t flags = SocketFlags(socket, revents, d->GetRequestedEvents(), &error);
    if (flags == 0) continue;
    d->OnPreEvent(flags);
    d->OnEvent(flags, error);
  }
  return true;
}

}  // namespace talk_base
