#include "platform/window_publisher.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/event_fd.h"
#include "platform/local_socket.h"
#include "platform/message_thread_queue.h"
#include "platform/random_bytes.h"
#include "platform/runtime_dir.h"
#include "platform/unix_listener.h"

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

struct Listener {
  WindowId window;
  int fd;
  std::string path;
  int owner_fd;  // holds the owner lock; closed when the window is unpublished
};

// An accepted connection whose request has not fully arrived yet.
struct Connection {
  int fd;
  WindowId window;
  Clock::time_point deadline;
  unsigned char request[kRegistryRequestSize] = {};
  std::size_t got = 0;
};

void PutU32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PutU64(std::string& out, std::uint64_t v) {
  PutU32(out, static_cast<std::uint32_t>(v >> 32));
  PutU32(out, static_cast<std::uint32_t>(v));
}

void PutText(std::string& out, const std::string& text) {
  const std::size_t n = text.size() < kMaxRegistryText ? text.size() : kMaxRegistryText;
  PutU32(out, static_cast<std::uint32_t>(n));
  out.append(text, 0, n);
}

std::string RandomHex() {
  unsigned char bytes[8] = {};
  if (!SystemRandomBytes(bytes, sizeof(bytes))) {
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(bytes, &t, sizeof(bytes) < sizeof(t) ? sizeof(bytes) : sizeof(t));
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// An answer is a few bytes into a fresh socket's empty buffer: it does not wait.
void Reply(int fd, const std::string& bytes) {
  (void)SendAllLocalSocket(fd, bytes.data(), bytes.size(), kRegistryIoTimeoutMs);
  CloseDescriptor(fd);
}

// Close and destroy become a send whose end writes the answer, on whichever thread
// ends it: the service thread never waits for a window's thread.
void AnswerWithSend(int fd, WindowId window, std::uint32_t id) {
  auto send = std::make_shared<SendRecord>();
  send->msg = {window, id, 0, 0};
  send->on_done = [fd](bool ran, std::intptr_t result) {
    std::string out;
    PutU32(out, ran ? 1 : 0);
    PutU64(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(result)));
    Reply(fd, out);
  };
  if (!EnqueueSend(window, send)) FinishSend(*send, false, 0);
}

void Serve(int fd, WindowId window, const unsigned char (&request)[kRegistryRequestSize]) {
  const std::uint32_t op = (std::uint32_t{request[0]} << 24) | (std::uint32_t{request[1]} << 16) |
                           (std::uint32_t{request[2]} << 8) | request[3];
  if (op == kRegistryClose) return AnswerWithSend(fd, window, kWindowClosing);
  if (op == kRegistryDestroy) return AnswerWithSend(fd, window, kDestroyRequest);
  std::string out;
  std::shared_ptr<WindowRecord> record = op == kRegistryDescribe ? FindWindowRecord(window, true) : nullptr;
  if (record == nullptr) {
    PutU32(out, 0);
  } else {
    std::string title;
    {
      WindowTable& table = Windows();
      std::scoped_lock guard(table.lock);
      title = record->title;
    }
    PutU32(out, 1);
    PutU32(out, static_cast<std::uint32_t>(::getpid()));
    PutU64(out, static_cast<std::uint64_t>(window));
    PutText(out, record->class_name);
    PutText(out, title);
  }
  Reply(fd, out);
}

// One per process, started with the first published window and kept for the process's
// life; it owns the listening descriptors and is the only thread that closes them. It
// reads each request as it arrives, so a peer that connects and says nothing holds up
// nobody else, and is dropped at its deadline.
class RegistryService {
 public:
  static RegistryService* Get() {
    static RegistryService* service = Start();
    return service;
  }

  void Add(Listener listener) {
    {
      std::scoped_lock guard(lock_);
      listeners_.push_back(std::move(listener));
    }
    control_.Signal();
  }

  void Remove(WindowId window) {
    {
      std::scoped_lock guard(lock_);
      for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->window != window) continue;
        ::unlink(it->path.c_str());  // lookups stop finding it now
        ::unlink(WindowOwnerPath(it->path).c_str());
        ::close(it->owner_fd);
        to_close_.push_back(it->fd);
        listeners_.erase(it);
        break;
      }
    }
    control_.Signal();
  }

 private:
  explicit RegistryService(EventFd control) : control_(std::move(control)) {}

  static RegistryService* Start() {
    Result<EventFd> control = EventFd::Create();
    if (!control.ok()) return nullptr;
    auto* service = new RegistryService(std::move(control).value());
    std::thread([service] { service->Loop(); }).detach();
    return service;
  }

  void Loop() {
    std::vector<Connection> connections;  // this thread's alone
    for (;;) {
      std::vector<pollfd> fds{{control_.fd(), POLLIN, 0}};
      std::vector<WindowId> windows{kNoWindow};
      {
        std::scoped_lock guard(lock_);
        for (int fd : to_close_) CloseDescriptor(fd);  // nobody polls them any more
        to_close_.clear();
        for (const Listener& l : listeners_) {
          fds.push_back({l.fd, POLLIN, 0});
          windows.push_back(l.window);
        }
      }
      const std::size_t listening = fds.size();
      for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), WaitMs(connections)) < 0) continue;
      if ((fds[0].revents & POLLIN) != 0) control_.Wait(0);
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (fds[listening + i].revents != 0) ReadRequest(connections[i]);
      }
      DropFinished(&connections);
      for (std::size_t i = 1; i < listening; ++i) {
        if ((fds[i].revents & POLLIN) != 0) AcceptFrom(fds[i].fd, windows[i], &connections);
      }
    }
  }

  static int WaitMs(const std::vector<Connection>& connections) {
    if (connections.empty()) return -1;
    Clock::time_point first = connections.front().deadline;
    for (const Connection& c : connections) first = std::min(first, c.deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
  }

  static void AcceptFrom(int listener, WindowId window, std::vector<Connection>* connections) {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return;
    if (!PeerIsThisUser(peer)) {  // another user's program: no answer at all
      CloseDescriptor(peer);
      return;
    }
    Connection c{peer, window, Clock::now() + std::chrono::milliseconds(kRegistryIoTimeoutMs)};
    ReadRequest(c);  // usually there already
    connections->push_back(c);
  }

  // Takes what has arrived; a whole request is served and the connection handed on.
  static void ReadRequest(Connection& c) {
    if (c.fd < 0) return;
    Result<std::size_t> got = ReceiveLocalSocket(c.fd, c.request + c.got, sizeof(c.request) - c.got);
    if (!got.ok()) {
      if (got.status().code() == kWsaEwouldblock) return;
      CloseDescriptor(c.fd);
      c.fd = -1;
      return;
    }
    c.got += got.value();
    if (c.got < sizeof(c.request)) return;
    Serve(c.fd, c.window, c.request);  // closes it, or hands it to the send's end
    c.fd = -1;
  }

  static void DropFinished(std::vector<Connection>* connections) {
    const Clock::time_point now = Clock::now();
    std::erase_if(*connections, [&](Connection& c) {
      if (c.fd >= 0 && now >= c.deadline) {
        CloseDescriptor(c.fd);  // said nothing in time
        c.fd = -1;
      }
      return c.fd < 0;
    });
  }

  std::mutex lock_;
  std::vector<Listener> listeners_;  // under lock_
  std::vector<int> to_close_;        // under lock_: removed listeners, closed by the loop
  EventFd control_;
};

// Binds and listens under a name lookups ignore, then renames the socket into place.
Result<int> ListenAt(const std::string& path) {
  const std::string staging =
      path.substr(0, path.size() - kWindowSocketSuffix.size()).append(kWindowStagingSuffix);
  Result<int> fd = ListenUnixSocket(staging, 16);
  if (!fd.ok()) return fd.move_as_status().WithPrefix("window registry: ");
  if (::rename(staging.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::close(fd.value());
    ::unlink(staging.c_str());
    return Status::Error(SystemErrorFromErrno(saved), "window registry: bind " + path);
  }
  return fd;
}

}  // namespace

std::string WindowOwnerPath(const std::string& socket_path) {
  std::string owner = socket_path.substr(0, socket_path.size() - kWindowSocketSuffix.size());
  return owner.append(kWindowOwnerSuffix);
}

Status PublishWindow(WindowId window) {
  RegistryService* service = RegistryService::Get();
  if (service == nullptr) return Status::Error(kErrorNotEnoughMemory, "window registry: no service thread");
  const std::string name = std::string(kWindowSocketPrefix) + std::to_string(::getpid()) + "-" +
                           std::to_string(static_cast<std::uint64_t>(window)) + "-" + RandomHex();
  Result<std::string> path = RuntimePath(name, kWindowSocketSuffix);
  if (!path.ok()) return path.move_as_status().WithPrefix("window registry: ");
  const std::string owner_path = WindowOwnerPath(path.value());
  Result<int> owner = LockOwnerFile(owner_path, OwnerFile::kCreateNew);  // first: the socket never shows without it
  if (!owner.ok()) return owner.move_as_status().WithPrefix("window registry: ");
  Result<int> fd = ListenAt(path.value());
  if (!fd.ok()) {
    ::unlink(owner_path.c_str());
    ::close(owner.value());
    return fd.move_as_status();
  }
  service->Add({window, fd.value(), std::move(path).value(), owner.value()});
  return Status::OK();
}

void UnpublishWindow(WindowId window) {
  RegistryService* service = RegistryService::Get();
  if (service != nullptr) service->Remove(window);
}

}  // namespace platform::detail
