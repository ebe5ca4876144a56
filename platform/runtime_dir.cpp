/*
 * Prepares this user's runtime folder and builds paths in it. RuntimeDir picks a folder, creates
 * it when missing, and accepts only a real folder owned by the effective user, set to mode 0700.
 * RuntimePath checks the name first and prepares the folder again on every call.
 */
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error_numbers.h"

namespace platform {
namespace {

std::string ChooseRuntimeDir() {
  const char* own = std::getenv("ORVANE_RUNTIME_DIR");
  // The own variable is taken as given, even a relative path; XDG_RUNTIME_DIR only when absolute;
  // otherwise a per-user name under /tmp, e.g. uid 1000 gives /tmp/orvane-1000.
  if (own != nullptr && own[0] != '\0') return own;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/orvane";
  return "/tmp/orvane-" + std::to_string(::geteuid());
}

// The system's reason in words: whoever reads the message has to act on it.
Status SystemError(const std::string& what, int saved_errno) {
  return Status::Error(SystemErrorFromErrno(saved_errno), what + ": " + std::strerror(saved_errno));
}

}  // namespace

Result<std::string> RuntimeDir() {
  const std::string dir = ChooseRuntimeDir();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    const int saved = errno;
    return SystemError("runtime folder " + dir + ": cannot create it", saved);
  }
  struct stat st {};
  // lstat rather than stat, so a symbolic link placed at the path fails the folder check below
  // instead of being followed.
  if (::lstat(dir.c_str(), &st) != 0) {
    const int saved = errno;
    return SystemError("runtime folder " + dir + ": cannot inspect it", saved);
  }
  if (!S_ISDIR(st.st_mode)) {
    return Status::Error(kErrorAccessDenied, "runtime folder " + dir + " is not a folder (a symbolic link or a file)");
  }
  if (st.st_uid != ::geteuid()) {
    return Status::Error(kErrorAccessDenied, "runtime folder " + dir + " belongs to user " + std::to_string(st.st_uid) +
                                                 ", not to this user (" + std::to_string(::geteuid()) + ")");
  }
  // mkdir's mode applies only on creation, so a folder that already existed keeps its old bits;
  // anything but exactly 0700 is reset.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    const int saved = errno;
    return SystemError("runtime folder " + dir + ": cannot narrow its mode to 0700", saved);
  }
  return dir;
}

Status CheckRuntimeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxRuntimeNameLength) {
    return Status::Error(kErrorInvalidName, "name length " + std::to_string(name.size()) + " out of range");
  }
  // ".." anywhere in the name is refused, so "a..b" fails too, not only a whole ".." name.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return Status::Error(kErrorInvalidName, "name holds '/', NUL or \"..\"");
  }
  return Status::OK();
}

Result<std::string> RuntimePath(std::string_view name, std::string_view suffix) {
  Status st = CheckRuntimeName(name);
  if (!st.ok()) return Result<std::string>(std::move(st));
  Result<std::string> dir = RuntimeDir();
  if (!dir.ok()) return dir.move_as_status();
  return dir.value() + "/" + std::string(name) + std::string(suffix);
}

}  // namespace platform
