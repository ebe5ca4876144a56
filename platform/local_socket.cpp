/*
 * Carries the named pipes over Unix stream sockets in the runtime dir. A server calls
 * LocalSocketListener::Listen, which takes the name's owner lock before replacing any socket file,
 * and then Accept; a client calls ConnectLocalSocket. Both sides check the peer's user.
 * ReceiveLocalSocket and SendLocalSocket never block and turn errno into the Windows-style codes,
 * and the All variants loop over them with WaitLocalSocket between steps.
 */
#include "platform/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/files.h"
#include "platform/runtime_dir.h"
#include "platform/unix_listener.h"

namespace platform {
namespace {

constexpr int kBacklog = 16;

Status ErrnoStatus(int saved, const std::string& what) {
  // The code comes from SystemErrorFromErrno, while the text ends in the raw errno, e.g. "pipe
  // read: error 104".
  return Status::Error(SystemErrorFromErrno(saved), what + ": error " + std::to_string(saved));
}

// One step of a whole transfer: waits for readiness with what is left of the time-out.
template <class Step>
Status TransferAll(int fd, bool for_write, std::size_t length, int timeout_ms, Step step) {
  // A length of 0 returns OK without calling step.
  std::size_t done = 0;
  while (done < length) {
    Result<std::size_t> moved = step(done);
    if (moved.ok()) {
      done += moved.value();
      continue;
    }
    // Only would-block leads to a wait; a gone peer or any other error ends the transfer with that
    // status. Each wait is given the whole timeout_ms again and has no wake descriptor.
    if (moved.status().code() != kWsaEwouldblock) return moved.move_as_status();
    if (WaitLocalSocket(fd, for_write, -1, timeout_ms) == SocketWait::Timeout) {
      return Status::Error(kErrorTimeout, "local socket: the peer stalled");
    }
  }
  return Status::OK();
}

std::string OwnerPathOf(const std::string& socket_path) {
  // Drops the five characters of ".pipe": "/run/u/foo.pipe" gives "/run/u/foo.pipe-owner".
  return socket_path.substr(0, socket_path.size() - 5) + ".pipe-owner";
}

}  // namespace

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // Compares against the effective user id. A failing getsockopt counts as another user.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

Result<int> ConnectLocalSocket(std::string_view name) {
  Result<std::string> path = RuntimePath(name, ".pipe");
  if (!path.ok()) return path.move_as_status().WithPrefix("pipe connect: ");
  return ConnectLocalSocketAt(path.value());
}

Result<int> ConnectLocalSocketAt(const std::string& path) {
  Result<sockaddr_un> addr = UnixSocketAddress(path);
  if (!addr.ok()) return addr.move_as_status().WithPrefix("pipe connect: ");
  // The socket is non-blocking from the start, so connect reports a full backlog as EAGAIN instead
  // of waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrnoStatus(errno, "pipe connect: socket");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) != 0) {
    const int saved = errno;
    ::close(fd);
    // No socket file, or one nobody listens on (a server that died, or one not yet
    // listening): nothing served there. A full backlog is a busy pipe; Windows does
    // not wait for one either.
    if (saved == ENOENT || saved == ECONNREFUSED) return Status::Error(kErrorFileNotFound, "no pipe " + path);
    if (saved == EAGAIN) return Status::Error(kErrorPipeBusy, "pipe busy: " + path);
    return ErrnoStatus(saved, "pipe connect " + path);
  }
  // This check comes before any byte moves, so nothing is sent to a server that runs as another
  // user.
  if (!PeerIsThisUser(fd)) {
    ::close(fd);
    return Status::Error(kErrorAccessDenied, "pipe server of another user: " + path);
  }
  return fd;
}

bool RemoveStalePipeFiles(std::string_view name) {
  Result<std::string> path = RuntimePath(name, ".pipe");
  if (!path.ok()) return false;
  const std::string owner_path = OwnerPathOf(path.value());
  Result<int> owner = LockOwnerFile(owner_path, OwnerFile::kTakeOver);
  if (!owner.ok()) return false;  // a live server: its files are its own
  ::unlink(path->c_str());
  RemoveOwnerFile(owner_path, owner.value());
  return true;
}

Result<LocalSocketListener> LocalSocketListener::Listen(std::string_view name) {
  Result<std::string> path = RuntimePath(name, ".pipe");
  if (!path.ok()) return path.move_as_status().WithPrefix("pipe listen: ");
  // This is checked before the owner lock is taken, so a path UnixSocketAddress refuses touches no
  // files.
  if (Result<sockaddr_un> addr = UnixSocketAddress(path.value()); !addr.ok()) return addr.move_as_status();

  // The owner lock tells a live server from a socket file left by one that died.
  std::string owner_path = OwnerPathOf(path.value());
  Result<int> owner = LockOwnerFile(owner_path, OwnerFile::kTakeOver);
  if (!owner.ok()) return owner.move_as_status().WithPrefix("pipe listen: ");
  const int owner_fd = owner.value();
  ::unlink(path->c_str());  // a dead server's socket file, if any

  Result<int> listening = ListenUnixSocket(path.value(), kBacklog);
  if (!listening.ok()) {
    // The owner file goes through RemoveOwnerFile, as in RemoveStalePipeFiles, before the error
    // returns.
    RemoveOwnerFile(owner_path, owner_fd);
    return listening.move_as_status().WithPrefix("pipe listen: ");
  }
  return LocalSocketListener(listening.value(), owner_fd, std::move(path).value(), std::move(owner_path));
}

LocalSocketListener::LocalSocketListener(LocalSocketListener&& other) noexcept
    : fd_(other.fd_),
      owner_fd_(other.owner_fd_),
      path_(std::move(other.path_)),
      owner_path_(std::move(other.owner_path_)),
      files_removed_(other.files_removed_.load()) {
  // The moved-from listener gets -1 descriptors, so its destructor returns at once and removes no
  // files. files_removed_ is copied with load because an atomic cannot be copied.
  other.fd_ = -1;
  other.owner_fd_ = -1;
}

LocalSocketListener::~LocalSocketListener() {
  if (fd_ < 0) return;
  RemoveFiles();
  ::close(fd_);
  ::close(owner_fd_);
}

void LocalSocketListener::RemoveFiles() {
  // exchange lets only the first caller, on whatever thread, unlink the files. A moved-from
  // listener (fd_ -1) never does.
  if (fd_ < 0 || files_removed_.exchange(true)) return;
  // Both while we still hold the owner lock: they are our files. The socket goes first,
  // so a socket file never shows without its owner file.
  ::unlink(path_.c_str());
  // The owner path is unlinked only while PathNamesDescriptor finds that it still names owner_fd_,
  // so a different file now at that path is left alone.
  if (PathNamesDescriptor(owner_path_, owner_fd_)) ::unlink(owner_path_.c_str());
}

Result<int> LocalSocketListener::Accept(int timeout_ms, int wake_fd) {
  using Clock = std::chrono::steady_clock;
  // A negative timeout_ms means no deadline: left_ms stays -1. With 1000 ms, a wait that ends
  // after 300 ms in EAGAIN leaves 700 ms for the next.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int left_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    const SocketWait waited = WaitLocalSocket(fd_, false, wake_fd, left_ms);
    if (waited == SocketWait::Woken) return Status::Error(kErrorOperationAborted, "pipe accept: stopped");
    if (waited == SocketWait::Timeout) return Status::Error(kErrorTimeout, "pipe accept: timed out");
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) {
      const int saved = errno;
      // EAGAIN and ECONNABORTED mean the pending connection went away before accept4 ran. These
      // cases, and EINTR, retry against the same deadline.
      if (saved == EAGAIN || saved == EINTR || saved == ECONNABORTED) continue;
      return ErrnoStatus(saved, "pipe accept " + path_);
    }
    if (PeerIsThisUser(peer)) return peer;
    ::close(peer);  // another user's program: not ours to talk to
  }
}

SocketWait WaitLocalSocket(int fd, bool for_write, int wake_fd, int timeout_ms) {
  // The wake descriptor is second and is only passed to poll when it is not negative. With a count
  // of 1, fds[1] is ignored.
  pollfd fds[2] = {{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;  // retried with the whole time-out: callers loop anyway
    if (rc == 0) return SocketWait::Timeout;
    // A readable wake descriptor wins even when the socket is ready as well, so a stop is not lost
    // behind traffic.
    if (rc > 0 && wake_fd >= 0 && (fds[1].revents & POLLIN) != 0) return SocketWait::Woken;
    return SocketWait::Ready;  // readiness, hang-up or error: the transfer tells which
  }
}

Result<std::size_t> ReceiveLocalSocket(int fd, void* buffer, std::size_t length) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, length, MSG_DONTWAIT);
    if (n > 0) return static_cast<std::size_t>(n);
    // A return of 0 is the peer's orderly close, reported the same way as a reset.
    if (n == 0) return Status::Error(kErrorBrokenPipe, "pipe ended by the peer");
    const int saved = errno;
    if (saved == EINTR) continue;
    if (saved == EAGAIN || saved == EWOULDBLOCK) return Status::Error(kWsaEwouldblock, "nothing to read yet");
    if (saved == ECONNRESET || saved == EPIPE) return Status::Error(kErrorBrokenPipe, "pipe ended by the peer");
    return ErrnoStatus(saved, "pipe read");
  }
}

Result<std::size_t> SendLocalSocket(int fd, const void* data, std::size_t length) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE. MSG_DONTWAIT
    // keeps the call from blocking even on a blocking descriptor.
    const ssize_t n = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) return static_cast<std::size_t>(n);
    const int saved = n == 0 ? EAGAIN : errno;
    if (saved == EINTR) continue;
    if (saved == EAGAIN || saved == EWOULDBLOCK) return Status::Error(kWsaEwouldblock, "no room to write yet");
    if (saved == EPIPE || saved == ECONNRESET) return Status::Error(kErrorNoData, "pipe closed by the peer");
    return ErrnoStatus(saved, "pipe write");
  }
}

Status ReceiveAllLocalSocket(int fd, void* buffer, std::size_t length, int timeout_ms) {
  auto* at = static_cast<char*>(buffer);
  return TransferAll(fd, false, length, timeout_ms,
                     [&](std::size_t done) { return ReceiveLocalSocket(fd, at + done, length - done); });
}

Status SendAllLocalSocket(int fd, const void* data, std::size_t length, int timeout_ms) {
  const auto* at = static_cast<const char*>(data);
  return TransferAll(fd, true, length, timeout_ms,
                     [&](std::size_t done) { return SendLocalSocket(fd, at + done, length - done); });
}

void ShutdownLocalSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

void CloseDescriptor(int fd) {
  // Negative values, such as the -1 of a failed call, are ignored.
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
