#include "platform/unix_listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/files.h"

namespace platform {
namespace {

Status ErrnoError(int saved, const std::string& what) {
  return Status::Error(SystemErrorFromErrno(saved), what + ": error " + std::to_string(saved));
}

}  // namespace

// The owner file is removed only by its holder, while holding the lock (RemoveOwnerFile).
// A taker whose lock came after such a removal holds a file nobody can see any more: it
// opens the file the path names now and tries again, so one name never has two owners.
Result<int> LockOwnerFile(const std::string& owner_path, OwnerFile mode) {
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode == OwnerFile::kCreateNew ? O_EXCL : 0);
  for (;;) {
    const int fd = ::open(owner_path.c_str(), flags, 0600);
    if (fd < 0) return ErrnoError(errno, "owner file " + owner_path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      if (mode == OwnerFile::kCreateNew) ::unlink(owner_path.c_str());
      return Status::Error(kErrorPipeBusy, "owner lock held: " + owner_path);
    }
    if (PathNamesDescriptor(owner_path, fd)) return fd;
    ::close(fd);
    if (mode == OwnerFile::kCreateNew) return Status::Error(kErrorPipeBusy, "owner file replaced: " + owner_path);
  }
}

void RemoveOwnerFile(const std::string& owner_path, int fd) {
  if (fd < 0) return;
  if (PathNamesDescriptor(owner_path, fd)) ::unlink(owner_path.c_str());
  ::close(fd);
}

Result<sockaddr_un> UnixSocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    return Status::Error(kErrorFilenameExcedRange, "path too long for a socket: " + path);
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

Result<int> ListenUnixSocket(const std::string& path, int backlog) {
  Result<sockaddr_un> addr = UnixSocketAddress(path);
  if (!addr.ok()) return addr.move_as_status();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrnoError(errno, "socket");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) != 0) {
    const int saved = errno;
    ::close(fd);
    return ErrnoError(saved, "bind " + path);
  }
  if (::listen(fd, backlog) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());  // bound here a moment ago: ours
    return ErrnoError(saved, "listen " + path);
  }
  return fd;
}

}  // namespace platform
