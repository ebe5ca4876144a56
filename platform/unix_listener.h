// The listening half of our Unix stream sockets in the runtime dir (the named pipes and the
// window registry). A socket file alone cannot tell a live listener from one whose program
// died, so each listener also holds an owner file beside it, flock'ed for the listener's
// life: the kernel lets the lock go with the process.
#pragma once

#include <sys/un.h>

#include <string>

#include "platform/Status.h"

namespace platform {

enum class OwnerFile {
  kTakeOver,   // a file a dead owner left is locked anew
  kCreateNew,  // the file must not exist yet; one made here is removed again on failure
};

// The locked owner file's descriptor (close-on-exec; closing it lets the lock go).
// ERROR_PIPE_BUSY when a live owner holds the lock.
Result<int> LockOwnerFile(const std::string& owner_path, OwnerFile mode);
// Removes the owner file (if the path still names the one locked through fd) and closes
// fd. Only the holder removes it, and only while holding it.
void RemoveOwnerFile(const std::string& owner_path, int fd);

// The address of a socket file; ERROR_FILENAME_EXCED_RANGE when the path does not fit.
Result<sockaddr_un> UnixSocketAddress(const std::string& path);

// A non-blocking, close-on-exec stream socket bound at `path` and listening. On failure
// nothing stays open, and a socket file this call bound is removed again.
Result<int> ListenUnixSocket(const std::string& path, int backlog);

}  // namespace platform
