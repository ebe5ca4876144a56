/*
 * Lists a folder through a DIR stream opened on a descriptor from open with O_NOFOLLOW, so a link
 * in place of the folder is refused. Open reads the first entry at once and Next reads the rest.
 * Each read fills name_ and info_ through a statx relative to the stream's descriptor that does
 * not follow links. Handle owns the stream, and resetting it closes the folder.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_numbers.h"

namespace platform {

struct FolderListing::Handle {
  DIR* dir = nullptr;
  ~Handle() {
    if (dir != nullptr) ::closedir(dir);
  }
};

FolderListing::FolderListing() = default;
FolderListing::~FolderListing() = default;

Status FolderListing::Open(const std::string& folder) {
  Close();
  const std::string path = folder.empty() ? "." : WithoutTrailingSlash(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::Error(SystemErrorFromErrno(errno), "open folder " + path);
  // On success the DIR owns fd, and closedir in Handle's destructor closes it; fd is closed by
  // hand only when fdopendir fails.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(fd);
    return Status::Error(SystemErrorFromErrno(saved), "list folder " + path);
  }
  handle_ = std::make_unique<Handle>();
  handle_->dir = dir;
  if (!ReadEntry()) {
    Close();
    return Status::Error(kErrorFileNotFound, "empty listing " + path);
  }
  return Status::OK();
}

bool FolderListing::Next() { return handle_ != nullptr && ReadEntry(); }

void FolderListing::Close() {
  handle_.reset();
  name_.clear();
  info_ = FileInfo();
}

bool FolderListing::ReadEntry() {
  errno = 0;
  const dirent* entry = ::readdir(handle_->dir);
  if (entry == nullptr) return false;
  name_ = entry->d_name;
  info_ = FileInfo();
  struct statx st = {};
  if (::statx(::dirfd(handle_->dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) == 0) {
    info_.kind = S_ISREG(st.stx_mode)   ? FileKind::File
                 : S_ISDIR(st.stx_mode) ? FileKind::Folder
                 : S_ISLNK(st.stx_mode) ? FileKind::Link
                                        : FileKind::Other;
    info_.size = st.stx_size;
    // Here the change time stands in for creation, because birth time is not requested.
    info_.created_s = st.stx_ctime.tv_sec;
    info_.modified_s = st.stx_mtime.tv_sec;
    info_.accessed_s = st.stx_atime.tv_sec;
  }
  return true;
}

}  // namespace platform
