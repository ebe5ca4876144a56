/*
 * Removes or copies a folder's contents by walking open directory descriptors with the *at calls,
 * without following symbolic links. Each level first lists names and types, then acts on them,
 * recursing into subfolders through descriptors opened relative to their parent. A failure does
 * not stop the walk: FirstError keeps the first status and the remaining entries are still
 * handled. An optional visitor is told each step and its full path just before the step is taken.
 */
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/files.h"

namespace platform {
namespace {

// O_NOFOLLOW with O_DIRECTORY makes the open fail on a symbolic link, so neither walk leaves the
// tree through a link to a folder.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes the descriptor when the scope ends.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Keeps the first failure of a walk that goes on past failures.
struct FirstError {
  Status status;
  void Note(int saved_errno, const std::string& what) {
    // Once one failure is stored, later ones are dropped; a walk without failures returns the
    // default OK status.
    if (status.ok()) status = Status::Error(SystemErrorFromErrno(saved_errno), what);
  }
  void Note(Status st) {
    if (status.ok() && !st.ok()) status = std::move(st);
  }
};

struct Entry {
  std::string name;
  mode_t mode;
};

// Names first, then work: the folder changes under the listing as we remove.
bool ListEntries(int folder_fd, std::vector<Entry>* entries, int* saved) {
  // The listing uses a duplicate because closedir closes the descriptor that fdopendir took, while
  // the caller goes on using folder_fd.
  const int fd = ::dup(folder_fd);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    *saved = errno;
    // When fdopendir fails, the duplicate is still open and is closed here.
    if (fd >= 0) ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // fstatat without following links gives the entry's own type, so a link to a folder is listed
    // as a link, not as a folder.
    if (::fstatat(folder_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    entries->push_back({name, st.st_mode});
  }
  ::closedir(dir);
  return true;
}

void RemoveAt(int folder_fd, const std::string& path, const TreeVisitor& visit, FirstError* err) {
  std::vector<Entry> entries;
  int saved = 0;
  // A folder that cannot be listed records the error, and its entries are left alone.
  if (!ListEntries(folder_fd, &entries, &saved)) return err->Note(saved, "list " + path);
  for (const Entry& e : entries) {
    const std::string full = path + e.name;
    if (S_ISDIR(e.mode)) {
      {
        // The subfolder is emptied through its own descriptor, which closes at the end of this
        // block, before the folder itself is removed.
        Fd sub(::openat(folder_fd, e.name.c_str(), kOpenFolder));
        if (sub.get() >= 0) RemoveAt(sub.get(), full + "/", visit, err);
      }
      if (visit) visit(TreeStep::RemoveFolder, full + "/");
      // Folders are removed after their contents, depth first; an error is noted and the remaining
      // entries are still tried.
      if (::unlinkat(folder_fd, e.name.c_str(), AT_REMOVEDIR) != 0) err->Note(errno, "rmdir " + full);
    } else {
      if (visit) visit(TreeStep::RemoveFile, full);
      if (::unlinkat(folder_fd, e.name.c_str(), 0) != 0) err->Note(errno, "unlink " + full);
    }
  }
}

Status CopyFileAt(int from_fd, int to_fd, const std::string& name, const std::string& what) {
  Fd in(::openat(from_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return Status::Error(SystemErrorFromErrno(errno), "open " + what);
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Status::Error(kErrorAccessDenied, "not a file: " + what);
  }
  // O_EXCL refuses an existing target, so a copy never overwrites anything. The new file takes the
  // source's permission bits (07777), subject to the umask.
  Fd out(::openat(to_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return Status::Error(SystemErrorFromErrno(errno), "create " + what);
  Status copied = CopyDescriptorContents(in.get(), out.get());
  if (!copied.ok()) {
    ::unlinkat(to_fd, name.c_str(), 0);  // ours: created above with O_EXCL
    return copied;
  }
  // The access and modification times are copied after the data, so writing the data does not
  // change them.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  return Status::OK();
}

Status CopyLinkAt(int from_fd, int to_fd, const std::string& name, const std::string& what) {
  // The buffer doubles until readlinkat returns fewer bytes than it holds, because a full buffer
  // may mean a cut-off target. Example: a 300-byte target fills 256 bytes and is read again into
  // 512.
  std::vector<char> target(256);
  for (;;) {
    const ssize_t n = ::readlinkat(from_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return Status::Error(SystemErrorFromErrno(errno), "readlink " + what);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  // readlinkat adds no terminator, so the target is copied into a string to get one for symlinkat.
  const std::string text(target.begin(), target.end());
  if (::symlinkat(text.c_str(), to_fd, name.c_str()) != 0) {
    return Status::Error(SystemErrorFromErrno(errno), "symlink " + what);
  }
  return Status::OK();
}

void CopyAt(int from_fd, int to_fd, const std::string& from_path, const std::string& to_path,
            const TreeVisitor& visit, FirstError* err) {
  std::vector<Entry> entries;
  int saved = 0;
  if (!ListEntries(from_fd, &entries, &saved)) return err->Note(saved, "list " + from_path);
  for (const Entry& e : entries) {
    const std::string target = to_path + e.name;
    if (S_ISREG(e.mode)) {
      if (visit) visit(TreeStep::CopyFile, target);
      err->Note(CopyFileAt(from_fd, to_fd, e.name, target));
    } else if (S_ISLNK(e.mode)) {
      if (visit) visit(TreeStep::CopyLink, target);
      err->Note(CopyLinkAt(from_fd, to_fd, e.name, target));
    } else if (S_ISDIR(e.mode)) {
      if (visit) visit(TreeStep::MakeFolder, target + "/");
      // An existing target folder is reused and filled; any other mkdir error skips that subtree.
      if (::mkdirat(to_fd, e.name.c_str(), 0777) != 0 && errno != EEXIST) {
        err->Note(errno, "mkdir " + target);
        continue;
      }
      Fd sub_from(::openat(from_fd, e.name.c_str(), kOpenFolder));
      Fd sub_to(::openat(to_fd, e.name.c_str(), kOpenFolder));
      if (sub_from.get() < 0 || sub_to.get() < 0) {
        err->Note(errno, "open " + target);
        continue;
      }
      CopyAt(sub_from.get(), sub_to.get(), from_path + e.name + "/", target + "/", visit, err);
    } else {
      // Devices, pipes and sockets are not copied and are noted as access denied.
      err->Note(Status::Error(kErrorAccessDenied, "not copied, neither file nor folder: " + target));
    }
  }
}

std::string AsFolder(const std::string& path) {
  // An empty path means the current directory; the trailing slash lets entry names be appended
  // directly.
  if (path.empty()) return "./";
  return path.back() == '/' ? path : path + "/";
}

}  // namespace

Status RemoveFolderContents(const std::string& folder, const TreeVisitor& visit) {
  const std::string path = AsFolder(folder);
  Fd fd(::open(WithoutTrailingSlash(path).c_str(), kOpenFolder));
  // A folder that cannot be opened (missing, not a folder, or a link) counts as already empty,
  // with no error.
  if (fd.get() < 0) return Status::OK();
  FirstError err;
  RemoveAt(fd.get(), path, visit, &err);
  return std::move(err.status);
}

Status CopyFolderContents(const std::string& from, const std::string& to, const TreeVisitor& visit) {
  const std::string from_path = AsFolder(from);
  const std::string to_path = AsFolder(to);
  Fd from_fd(::open(WithoutTrailingSlash(from_path).c_str(), kOpenFolder));
  // Unlike removal, a source or destination that cannot be opened is an error.
  if (from_fd.get() < 0) return Status::Error(SystemErrorFromErrno(errno), "open " + from_path);
  Fd to_fd(::open(WithoutTrailingSlash(to_path).c_str(), kOpenFolder));
  if (to_fd.get() < 0) return Status::Error(SystemErrorFromErrno(errno), "open " + to_path);
  FirstError err;
  CopyAt(from_fd.get(), to_fd.get(), from_path, to_path, visit, &err);
  return std::move(err.status);
}

}  // namespace platform
