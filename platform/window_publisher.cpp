#include "platform/window_publisher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

namespace platform::detail {
namespace {

struct Listener {
  WindowId window;
  int fd;
  std::string path;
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

void Reply(int fd, const std::string& bytes) {
  WriteAllBytes(fd, bytes.data(), bytes.size(), kRegistryIoTimeoutMs);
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

void Serve(int fd, WindowId window) {
  if (!PeerRunsAs(fd, ::geteuid())) {  // another user's program: no answer at all
    CloseDescriptor(fd);
    return;
  }
  unsigned char request[kRegistryRequestSize] = {};
  if (!ReadAllBytes(fd, request, sizeof(request), kRegistryIoTimeoutMs)) {
    CloseDescriptor(fd);
    return;
  }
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
// life; it owns the listening descriptors and is the only thread that closes them.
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
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if ((fds[0].revents & POLLIN) != 0) control_.Wait(0);
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        const int peer = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer >= 0) Serve(peer, windows[i]);
      }
    }
  }

  std::mutex lock_;
  std::vector<Listener> listeners_;  // under lock_
  std::vector<int> to_close_;        // under lock_: removed listeners, closed by the loop
  EventFd control_;
};

}  // namespace

Status PublishWindow(WindowId window) {
  RegistryService* service = RegistryService::Get();
  if (service == nullptr) return Status::Error(kErrorNotEnoughMemory, "window registry: no service thread");
  const std::string name = std::string(kWindowSocketPrefix) + std::to_string(::getpid()) + "-" +
                           std::to_string(static_cast<std::uint64_t>(window)) + "-" + RandomHex();
  Result<std::string> path = RuntimePath(name, kWindowSocketSuffix);
  if (!path.ok()) return path.move_as_status().WithPrefix("window registry: ");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path->size() >= sizeof(addr.sun_path)) {
    return Status::Error(kErrorFilenameExcedRange, "window registry: path too long: " + path.value());
  }
  std::memcpy(addr.sun_path, path->c_str(), path->size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved), "window registry: socket: error " + std::to_string(saved));
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path->c_str());
    return Status::Error(SystemErrorFromErrno(saved), "window registry: bind " + path.value());
  }
  service->Add({window, fd, std::move(path).value()});
  return Status::OK();
}

void UnpublishWindow(WindowId window) {
  RegistryService* service = RegistryService::Get();
  if (service != nullptr) service->Remove(window);
}

bool WriteAllBytes(int fd, const void* data, std::size_t length, int timeout_ms) {
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (WaitLocalSocket(fd, true, -1, timeout_ms) != SocketWait::Ready) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ReadAllBytes(int fd, void* data, std::size_t length, int timeout_ms) {
  auto* p = static_cast<char*>(data);
  while (length > 0) {
    const ssize_t n = ::recv(fd, p, length, MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (WaitLocalSocket(fd, false, -1, timeout_ms) != SocketWait::Ready) return false;
    } else {
      return false;  // the end, or an error
    }
  }
  return true;
}

bool PeerRunsAs(int fd, unsigned expected_uid) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == expected_uid;
}

}  // namespace platform::detail
