/*
 * Wraps POSIX calls for single files and folders, turning each failing errno into a Status that
 * carries a Windows error number and a short text naming the call and path. Attribute lookups
 * share StatxInfo, which maps statx output onto FileInfo. Moves, copies and creations use O_EXCL,
 * RENAME_NOREPLACE or a hard link, so an existing target is not overwritten. CopyFileNoReplace
 * streams bytes through CopyDescriptorContents and WriteAll, and AbsolutePath leans on
 * CurrentFolder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/error_numbers.h"

namespace platform {
namespace {

// Takes the errno as a value so a caller can save it before a cleanup call such as close, which
// may overwrite errno.
Status ErrnoStatus(int saved, const std::string& what) {
  return Status::Error(SystemErrorFromErrno(saved), what);
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

// Shared by PathInfo and LinkInfo, whose flags decide whether a final link is followed; birth time
// is asked for, but stx_mask tells whether the file system filled it in.
Result<FileInfo> StatxInfo(const std::string& path, int flags) {
  struct statx st = {};
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return ErrnoStatus(errno, "stat " + path);
  }
  FileInfo info;
  info.kind = KindOf(st.stx_mode);
  info.size = st.stx_size;
  info.created_s = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
  info.modified_s = st.stx_mtime.tv_sec;
  info.accessed_s = st.stx_atime.tv_sec;
  info.owner_uid = st.stx_uid;
  // 07777 keeps the permission bits plus set-user-id, set-group-id and sticky, and drops the
  // file-type bits.
  info.mode = st.stx_mode & 07777;
  return info;
}

// Writes all of it, going on after signals.
bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    // A signal before any byte moved is retried, while a zero-byte write counts as failure so the
    // loop cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Status CopyDescriptorContents(int in, int out) {
  // Each round reads up to 64 KiB and hands all of it to WriteAll, which covers short writes; a
  // read of 0 ends the copy.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus(errno, "read");
    if (n == 0) return Status::OK();
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return ErrnoStatus(errno, "write");
  }
}

Result<FileInfo> PathInfo(const std::string& path) { return StatxInfo(path, 0); }
Result<FileInfo> LinkInfo(const std::string& path) { return StatxInfo(path, AT_SYMLINK_NOFOLLOW); }

Status MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return ErrnoStatus(errno, "mkdir " + path);
  return Status::OK();
}

Status MakePrivateFolder(const std::string& path) {
  const std::string folder = WithoutTrailingSlash(path);
  // An existing entry (EEXIST) is accepted here and judged by the lstat below, so a folder made
  // earlier is reused while anything else at that path is refused.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoStatus(errno, "mkdir " + folder);
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return ErrnoStatus(errno, "stat " + folder);
  // lstat makes a link fail the S_ISDIR test; 022 is the group and other write bits, so mode 0755
  // passes while 0775 or 0777 is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0) {
    return Status::Error(kErrorAccessDenied, "not a private folder of this user: " + folder);
  }
  return Status::OK();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return ErrnoStatus(errno, "unlink " + path);
  return Status::OK();
}

Status RemoveFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return ErrnoStatus(errno, "rmdir " + path);
  return Status::OK();
}

Status MakeOwnerExecutable(const std::string& path) {
  if (::chmod(path.c_str(), 0700) != 0) return ErrnoStatus(errno, "chmod " + path);
  return Status::OK();
}

Status MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::OK();
  const int saved = errno;
  // EINVAL is taken to mean the file system lacks RENAME_NOREPLACE; any other errno, such as
  // EEXIST or EXDEV, is reported as it stands.
  if (saved != EINVAL) return ErrnoStatus(saved, "rename " + from);
  // A file system without no-replace renames: a hard link cannot replace either, and
  // works for files; for anything else the target is looked at first.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return Status::OK();
  }
  struct stat st;
  // Reached when link failed, as it does for a folder; any entry lstat finds, a dangling link
  // included, counts as an existing target.
  if (::lstat(to.c_str(), &st) == 0) return Status::Error(kErrorAlreadyExists, "target exists: " + to);
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(errno, "rename " + from);
  return Status::OK();
}

Status CopyFileNoReplace(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a pipe must not block us
  if (in < 0) return ErrnoStatus(errno, "open " + from);
  struct stat st = {};
  int saved = 0;
  if (::fstat(in, &st) != 0) {
    saved = errno;
  } else if (!S_ISREG(st.st_mode)) {
    saved = EISDIR;  // a folder, a pipe or a device: reading it could block or never end
  }
  if (saved != 0) {
    ::close(in);
    return ErrnoStatus(saved, "not a file: " + from);
  }
  // O_EXCL fails when the target exists, so an existing file is never opened and never reaches the
  // unlink below; the new file takes the source's permission bits, less the umask.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    saved = errno;
    ::close(in);
    return ErrnoStatus(saved, "create " + to);
  }
  Status copied = CopyDescriptorContents(in, out);
  if (copied.ok()) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);  // only a nicety: the copy stands without it
  }
  ::close(in);
  // A failing close of the written file can mean data was not stored, so it turns a good result
  // into an error; after an earlier failure, that first error is kept.
  if (::close(out) != 0 && copied.ok()) copied = ErrnoStatus(errno, "close " + to);
  if (!copied.ok()) ::unlink(to.c_str());  // we made it, so it is ours to take back
  return copied;
}

Status CreateNewFile(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return ErrnoStatus(errno, "create " + path);
  if (::close(fd) != 0) return ErrnoStatus(errno, "close " + path);
  return Status::OK();
}

Result<std::string> CreateTempFile(const std::string& folder, const std::string& prefix) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  // With folder "/tmp" and prefix "log" the template is "/tmp/logXXXXXX.tmp"; the 4 given to
  // mkostemps is the length of ".tmp", so only the six X before it are replaced.
  name += prefix + "XXXXXX.tmp";
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);  // mode 0600, O_EXCL
  if (fd < 0) return ErrnoStatus(errno, "mkstemp in " + folder);
  ::close(fd);
  // Only the name is returned; the descriptor is already closed, so the caller opens the file
  // again.
  return name;
}

Result<std::uint64_t> FreeSpace(const std::string& path) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return ErrnoStatus(errno, "statvfs " + path);
  // Blocks free to unprivileged users times the fragment size: 1,000 blocks of 4096 bytes give
  // 4,096,000.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

Result<std::string> CurrentFolder() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return ErrnoStatus(errno, "getcwd");
    // ERANGE means the buffer was too short; it doubles, 256 then 512 then 1024, until the whole
    // path fits.
    buffer.resize(buffer.size() * 2);
  }
}

std::string WithoutTrailingSlash(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

Result<std::uint64_t> DescriptorSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ErrnoStatus(errno, "fstat");
  return static_cast<std::uint64_t>(st.st_size);
}

bool PathNamesDescriptor(const std::string& path, int fd) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  // Same device and inode means the same file; a failing fstat or lstat, such as for a removed
  // path, reads as false.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Result<std::string> AbsolutePath(const std::string& path) {
  std::string text = path;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty() || text[0] != '/') {
    Result<std::string> cwd = CurrentFolder();
    if (!cwd.ok()) return cwd.move_as_status();
    text = *cwd + "/" + text;
  }
  const bool trailing = text.back() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= runs one more round after a final '/', whose empty segment is skipped. Example: cwd
  // "/x" with "a/../b/./c/" gives "/x/a/../b/./c/", parts x, b, c, and the result "/x/b/c/".
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root is dropped, so "/.." gives "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // No parts left means the root, so "/" is returned rather than an empty string.
  if (out.empty() || trailing) out += "/";
  return out;
}

}  // namespace platform
