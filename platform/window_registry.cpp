#include "platform/window_registry.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/local_socket.h"
#include "platform/message_thread_queue.h"
#include "platform/message_window.h"
#include "platform/runtime_dir.h"
#include "platform/window_publisher.h"

namespace platform {
namespace {

using detail::kRegistryIoTimeoutMs;

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::vector<std::string> WindowSockets() {
  std::vector<std::string> paths;
  Result<std::string> dir = RuntimeDir();
  if (!dir.ok()) return paths;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir->c_str()), ::closedir);
  if (!listing) return paths;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(detail::kWindowSocketPrefix) || !EndsWith(name, detail::kWindowSocketSuffix)) continue;
    std::string path = dir.value() + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) paths.push_back(std::move(path));
  }
  return paths;
}

// A connection to the window's service, or an error; a socket nobody listens on any
// more was left by a program that died and is removed.
Result<int> Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return Status::Error(kErrorFilenameExcedRange, "path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Status::Error(SystemErrorFromErrno(errno), "window registry: socket");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    const int saved = errno;
    ::close(fd);
    if (saved == ECONNREFUSED) ::unlink(path.c_str());
    return Status::Error(kErrorInvalidWindowHandle, "window registry: no window at " + path);
  }
  if (!detail::PeerRunsAs(fd, ::geteuid())) {  // never trust an answer from another user
    ::close(fd);
    return Status::Error(kErrorAccessDenied, "window registry: entry of another user: " + path);
  }
  return fd;
}

bool SendRequest(int fd, std::uint32_t op) {
  const unsigned char bytes[detail::kRegistryRequestSize] = {
      static_cast<unsigned char>(op >> 24), static_cast<unsigned char>(op >> 16),
      static_cast<unsigned char>(op >> 8), static_cast<unsigned char>(op)};
  return detail::WriteAllBytes(fd, bytes, sizeof(bytes), kRegistryIoTimeoutMs);
}

bool ReadU32(int fd, std::uint32_t* v, int timeout_ms) {
  unsigned char b[4];
  if (!detail::ReadAllBytes(fd, b, 4, timeout_ms)) return false;
  *v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return true;
}

bool ReadU64(int fd, std::uint64_t* v, int timeout_ms) {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  if (!ReadU32(fd, &high, timeout_ms) || !ReadU32(fd, &low, timeout_ms)) return false;
  *v = (std::uint64_t{high} << 32) | low;
  return true;
}

bool ReadText(int fd, std::string* text) {
  std::uint32_t n = 0;
  if (!ReadU32(fd, &n, kRegistryIoTimeoutMs) || n > detail::kMaxRegistryText) return false;
  text->assign(n, '\0');
  return n == 0 || detail::ReadAllBytes(fd, text->data(), n, kRegistryIoTimeoutMs);
}

std::optional<FoundWindow> Describe(const std::string& path) {
  Result<int> fd = Connect(path);
  if (!fd.ok()) return std::nullopt;
  std::optional<FoundWindow> found;
  std::uint32_t status = 0;
  std::uint32_t pid = 0;
  std::uint64_t window = 0;
  FoundWindow w;
  if (SendRequest(*fd, detail::kRegistryDescribe) && ReadU32(*fd, &status, kRegistryIoTimeoutMs) && status == 1 &&
      ReadU32(*fd, &pid, kRegistryIoTimeoutMs) && ReadU64(*fd, &window, kRegistryIoTimeoutMs) &&
      ReadText(*fd, &w.class_name) && ReadText(*fd, &w.title)) {
    w.pid = static_cast<int>(pid);
    w.window = WindowId{window};
    w.socket_path = path;
    found = std::move(w);
  }
  CloseDescriptor(*fd);
  return found;
}

Result<std::intptr_t> Remote(const FoundWindow& found, std::uint32_t op, int timeout_ms) {
  Result<int> fd = Connect(found.socket_path);
  if (!fd.ok()) return fd.move_as_status();
  std::uint32_t ran = 0;
  std::uint64_t result = 0;
  const bool sent = SendRequest(*fd, op);
  const bool answered = sent && ReadU32(*fd, &ran, timeout_ms) && ReadU64(*fd, &result, kRegistryIoTimeoutMs);
  CloseDescriptor(*fd);
  if (!answered) return Status::Error(kErrorTimeout, "window registry: no answer from " + found.socket_path);
  if (ran != 1) return Status::Error(kErrorInvalidWindowHandle, "window registry: window gone");
  return static_cast<std::intptr_t>(static_cast<std::int64_t>(result));
}

}  // namespace

std::optional<FoundWindow> FindTopLevelWindow(std::optional<std::string_view> class_name,
                                              std::optional<std::string_view> title) {
  for (const std::string& path : WindowSockets()) {
    std::optional<FoundWindow> found = Describe(path);
    if (!found) continue;
    if (class_name && found->class_name != *class_name) continue;
    if (title && found->title != *title) continue;
    return found;
  }
  return std::nullopt;
}

// A window of our own process is reached directly: our caller may be the very thread
// that would have to answer a request through the socket.
Result<std::intptr_t> RequestWindowClose(const FoundWindow& found, int timeout_ms) {
  if (found.pid == ::getpid()) return SendWindowMessage(found.window, kWindowClosing);
  return Remote(found, detail::kRegistryClose, timeout_ms);
}

Result<std::intptr_t> RequestWindowDestroy(const FoundWindow& found, int timeout_ms) {
  if (found.pid == ::getpid()) return SendWindowMessage(found.window, detail::kDestroyRequest);
  return Remote(found, detail::kRegistryDestroy, timeout_ms);
}

}  // namespace platform
