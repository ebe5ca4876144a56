/*
 * Lists the per-user runtime dir's window sockets and asks each one, over a short connection per
 * request, for its window's pid, id, class and title. Close and destroy requests go the same way,
 * one request and one answer per connection, read as big-endian fields. Connect is the only way
 * in, and when it fails with kErrorFileNotFound it checks the entry's owner file, so lookups and
 * remote requests clear entries of dead programs as they go. Requests for a window of the calling
 * process skip the socket and send the message directly.
 */
#include "platform/window_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // Only names shaped like prefix…suffix pass: "window-7-2.sock" is kept, its "window-7-2.owner"
    // beside it is skipped.
    if (!name.starts_with(detail::kWindowSocketPrefix) || !EndsWith(name, detail::kWindowSocketSuffix)) continue;
    std::string path = dir.value() + "/" + std::string(name);
    struct stat st {};
    // lstat rather than stat: a symlink carrying an entry's name is not followed and is skipped,
    // so only real socket files are returned, in readdir's order.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) paths.push_back(std::move(path));
  }
  return paths;
}

// An entry whose owner lock can be taken (or whose owner file is gone) was left by a
// program that died: removed. A socket that merely refuses is never reason enough.
void RemoveIfAbandoned(const std::string& socket_path) {
  const std::string owner_path = detail::WindowOwnerPath(socket_path);
  // O_NOFOLLOW makes a symlinked owner path fail with an error other than ENOENT, which leaves the
  // entry alone.
  const int owner = ::open(owner_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (owner < 0) {
    // Only a missing owner file counts as abandonment; any other open failure keeps both files.
    if (errno == ENOENT) ::unlink(socket_path.c_str());
    return;
  }
  // Non-blocking: while the publisher lives it holds the lock, flock fails at once and nothing is
  // removed.
  if (::flock(owner, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(socket_path.c_str());
    ::unlink(owner_path.c_str());  // under its lock: no live owner can hold this name
  }
  ::close(owner);
}

// A connection to the window's service, or an error.
Result<int> Connect(const std::string& path) {
  Result<int> fd = ConnectLocalSocketAt(path);
  if (fd.ok()) return fd;
  if (fd.status().code() == kErrorAccessDenied) {  // never trust an answer from another user
    return Status::Error(kErrorAccessDenied, "window registry: entry of another user: " + path);
  }
  // Any other failure reports the window gone without touching the entry.
  if (fd.status().code() == kErrorFileNotFound) RemoveIfAbandoned(path);
  return Status::Error(kErrorInvalidWindowHandle, "window registry: no window at " + path);
}

Status SendRequest(int fd, std::uint32_t op) {
  // Big-endian: kRegistryClose (2) goes out as 00 00 00 02.
  const unsigned char bytes[detail::kRegistryRequestSize] = {
      static_cast<unsigned char>(op >> 24), static_cast<unsigned char>(op >> 16),
      static_cast<unsigned char>(op >> 8), static_cast<unsigned char>(op)};
  return SendAllLocalSocket(fd, bytes, sizeof(bytes), kRegistryIoTimeoutMs);
}

// Bytes 00 00 01 02 give 258.
Status ReadU32(int fd, std::uint32_t* v, int timeout_ms) {
  unsigned char b[4];
  Status read = ReceiveAllLocalSocket(fd, b, 4, timeout_ms);
  if (!read.ok()) return read;
  *v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return Status::OK();
}

Status ReadU64(int fd, std::uint64_t* v, int timeout_ms) {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  Status read = ReadU32(fd, &high, timeout_ms);
  // The low word is read only if the high one arrived; *v is written either way, but callers use
  // it only on an ok status.
  if (read.ok()) read = ReadU32(fd, &low, timeout_ms);
  *v = (std::uint64_t{high} << 32) | low;
  return read;
}

bool ReadText(int fd, std::string* text) {
  std::uint32_t n = 0;
  // A length above kMaxRegistryText is refused before the string is sized, so the buffer never
  // exceeds 4096 bytes.
  if (!ReadU32(fd, &n, kRegistryIoTimeoutMs).ok() || n > detail::kMaxRegistryText) return false;
  text->assign(n, '\0');
  // A zero length reads nothing and leaves an empty string.
  return n == 0 || ReceiveAllLocalSocket(fd, text->data(), n, kRegistryIoTimeoutMs).ok();
}

std::optional<FoundWindow> Describe(const std::string& path) {
  Result<int> fd = Connect(path);
  if (!fd.ok()) return std::nullopt;
  std::optional<FoundWindow> found;
  std::uint32_t status = 0;
  std::uint32_t pid = 0;
  std::uint64_t window = 0;
  FoundWindow w;
  // Short-circuits in the order of the answer's layout: any failed read, or status 0 for a window
  // that is gone, leaves found empty.
  if (SendRequest(*fd, detail::kRegistryDescribe).ok() && ReadU32(*fd, &status, kRegistryIoTimeoutMs).ok() &&
      status == 1 && ReadU32(*fd, &pid, kRegistryIoTimeoutMs).ok() && ReadU64(*fd, &window, kRegistryIoTimeoutMs).ok() &&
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
  Status answered = SendRequest(*fd, op);
  // Only this first word waits the caller's timeout_ms, as the answer comes after the window's
  // procedure has run; the rest follows it at once.
  if (answered.ok()) answered = ReadU32(*fd, &ran, timeout_ms);
  if (answered.ok()) answered = ReadU64(*fd, &result, kRegistryIoTimeoutMs);
  CloseDescriptor(*fd);
  // A service that ended the connection unanswered went with its window (a listener
  // closed with our connection still in its queue); only silence is a time-out.
  if (!answered.ok() && answered.code() == kErrorTimeout) {
    return Status::Error(kErrorTimeout, "window registry: no answer from " + found.socket_path);
  }
  if (!answered.ok() || ran != 1) return Status::Error(kErrorInvalidWindowHandle, "window registry: window gone");
  // The u64 is reinterpreted as signed: 0xFFFFFFFFFFFFFFFF comes back as -1.
  return static_cast<std::intptr_t>(static_cast<std::int64_t>(result));
}

}  // namespace

std::optional<FoundWindow> FindTopLevelWindow(std::optional<std::string_view> class_name,
                                              std::optional<std::string_view> title) {
  // The first match in directory order wins; each Describe connects, so dead entries met before it
  // are cleared on the way.
  for (const std::string& path : WindowSockets()) {
    std::optional<FoundWindow> found = Describe(path);
    if (!found) continue;
    if (class_name && found->class_name != *class_name) continue;
    if (title && found->title != *title) continue;
    return found;
  }
  return std::nullopt;
}

void SweepDeadWindowEntries() {
  // Checks every entry's owner lock directly, without connecting to any socket.
  for (const std::string& path : WindowSockets()) RemoveIfAbandoned(path);
}

// A window of our own process is reached directly: our caller may be the very thread
// that would have to answer a request through the socket.
Result<std::intptr_t> RequestWindowClose(const FoundWindow& found, int timeout_ms) {
  if (found.pid == ::getpid()) return SendWindowMessage(found.window, kWindowClosing);
  return Remote(found, detail::kRegistryClose, timeout_ms);
}

Result<std::intptr_t> RequestWindowDestroy(const FoundWindow& found, int timeout_ms) {
  // Same direct path as close, with the destroy request in place of kWindowClosing.
  if (found.pid == ::getpid()) return SendWindowMessage(found.window, detail::kDestroyRequest);
  return Remote(found, detail::kRegistryDestroy, timeout_ms);
}

}  // namespace platform
