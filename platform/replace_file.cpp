/*
 * Writes the new contents to a temporary file in the target's folder, flushes it, then renames it
 * over the target; on any failure the temporary file is removed.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_numbers.h"

namespace platform {
namespace {

Status ErrnoStatus(int saved, const std::string& what) {
  return Status::Error(SystemErrorFromErrno(saved), what + ": " + std::to_string(saved));
}

Status WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus(errno, "write");
    if (n == 0) return Status::Error(kErrorDiskFull, "write: no progress");
    done += static_cast<std::size_t>(n);
  }
  return Status::OK();
}

}  // namespace

Status ReplaceFileContents(const std::string& path, std::string_view text, unsigned mode) {
  const std::size_t slash = path.rfind('/');
  // The same folder as the target, so the rename stays on one file system; a bare name uses "./".
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  struct stat old_info {};
  if (::stat(path.c_str(), &old_info) == 0) mode = old_info.st_mode & 07777;
  std::string temp = folder + ".replace.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, "create temporary file in " + folder);
  Status st = WriteAll(fd, text);
  // mkostemp makes the file 0600; the wanted bits, an existing file's own when there is one, are
  // set here.
  if (st.ok() && ::fchmod(fd, mode) != 0) st = ErrnoStatus(errno, "chmod");
  if (st.ok() && ::fsync(fd) != 0) st = ErrnoStatus(errno, "flush");
  // Closed even after a failure; its own error counts only when nothing failed first.
  if (::close(fd) != 0 && st.ok()) st = ErrnoStatus(errno, "close");
  if (st.ok() && ::rename(temp.c_str(), path.c_str()) != 0) st = ErrnoStatus(errno, "replace " + path);
  if (!st.ok()) ::unlink(temp.c_str());
  return st;
}

}  // namespace platform
