/*
 * Wraps a POSIX descriptor in FileHandle, whose calls retry on EINTR and turn errno into the
 * system error numbers with a short description. The positional scatter and gather calls use
 * PartCursor to pass up to 1024 ranges to each preadv or pwritev and to resume after a partial
 * transfer. FileReplacement creates a temporary file in the destination's folder with mkostemp and
 * hands out its handle for writing. Commit closes the file and renames it over the path, and the
 * destructor closes and unlinks any temporary that was not committed.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <type_traits>

#include "platform/error_numbers.h"

namespace platform {
namespace {

// Unlisted errno values become kErrorGenFailure (31) through SystemErrorFromErrno; the text is
// only the description.
Status ErrnoStatus(int saved, const std::string& what) {
  return Status::Error(SystemErrorFromErrno(saved), what);
}

// Walks a list of byte ranges as the system's vectored calls take them: up to kMaxParts
// at a time, from where the last call stopped (which may be inside a range).
template <typename Byte>
class PartCursor {
 public:
  static constexpr std::size_t kMaxParts = 1024;  // IOV_MAX on Linux

  // Skip at construction passes over leading empty ranges, so a list made only of empty ranges is
  // done at once and no system call is made.
  explicit PartCursor(std::span<const std::span<Byte>> parts) : parts_(parts) { Skip(); }
  bool done() const { return index_ == parts_.size(); }
  // The next ranges as iovecs; their count.
  int Fill(std::array<iovec, kMaxParts>* out) const {
    std::size_t n = 0;
    for (std::size_t i = index_; i < parts_.size() && n < kMaxParts; ++i) {
      // Only the current range may be partly transferred, by within_ bytes. Example: ranges of 4
      // and 6 bytes after 5 bytes moved give index_ 1 and within_ 1, and Fill yields one iovec of
      // 5 bytes.
      const std::size_t skip = i == index_ ? within_ : 0;
      // Empty ranges after the current one are left out rather than passed as zero-length iovecs.
      if (parts_[i].size() == skip) continue;
      (*out)[n].iov_base = const_cast<std::remove_const_t<Byte>*>(parts_[i].data() + skip);
      (*out)[n].iov_len = parts_[i].size() - skip;
      ++n;
    }
    return static_cast<int>(n);
  }
  void Advance(std::size_t count) {
    while (count > 0 && !done()) {
      // A step never crosses the end of the current range; Skip then moves on to the next
      // non-empty one, so one count is spread over as many ranges as it covers.
      const std::size_t step = std::min(count, parts_[index_].size() - within_);
      within_ += step;
      count -= step;
      Skip();
    }
  }

 private:
  void Skip() {
    while (index_ < parts_.size() && within_ == parts_[index_].size()) {
      ++index_;
      within_ = 0;
    }
  }

  std::span<const std::span<Byte>> parts_;
  std::size_t index_ = 0;
  std::size_t within_ = 0;
};

}  // namespace

FileHandle::~FileHandle() { (void)Close(); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<FileHandle> FileHandle::OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, "open " + path);
  return FileHandle(fd);
}

Result<FileHandle> FileHandle::OpenForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ErrnoStatus(errno, "open " + path);
  return FileHandle(fd);
}

Result<std::size_t> FileHandle::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  ssize_t got;
  do {
    // pread leaves the file position alone; a short count is returned as it is, so a caller that
    // needs every byte must loop.
    got = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return ErrnoStatus(errno, "read");
  return static_cast<std::size_t>(got);
}

Status FileHandle::WriteAllAt(std::uint64_t offset, const void* data, std::size_t length) {
  const auto* at = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t put = ::pwrite(fd_, at, length, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno, "write");
    }
    // A short write is continued from where it stopped, at the advanced offset.
    at += put;
    offset += static_cast<std::uint64_t>(put);
    length -= static_cast<std::size_t>(put);
  }
  return Status();
}

Result<std::size_t> FileHandle::ReadAtScattered(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) {
  PartCursor<std::uint8_t> cursor(parts);
  std::array<iovec, PartCursor<std::uint8_t>::kMaxParts> vectors;
  std::size_t total = 0;
  while (!cursor.done()) {
    const int count = cursor.Fill(&vectors);
    // Each call reads at the starting offset plus what has already been read, since preadv does
    // not move the file position.
    const ssize_t got = ::preadv(fd_, vectors.data(), count, static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno, "read");
    }
    if (got == 0) break;  // the end of the file
    total += static_cast<std::size_t>(got);
    // The cursor moves past exactly the bytes read, so the next Fill starts inside a partly filled
    // range if need be.
    cursor.Advance(static_cast<std::size_t>(got));
  }
  return total;
}

Status FileHandle::WriteAllAtGathered(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) {
  PartCursor<const std::uint8_t> cursor(parts);
  std::array<iovec, PartCursor<const std::uint8_t>::kMaxParts> vectors;
  while (!cursor.done()) {
    const int count = cursor.Fill(&vectors);
    const ssize_t put = ::pwritev(fd_, vectors.data(), count, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno, "write");
    }
    if (put == 0) return ErrnoStatus(EIO, "write");  // no progress: never loop on it
    offset += static_cast<std::uint64_t>(put);
    cursor.Advance(static_cast<std::size_t>(put));
  }
  return Status();
}

Result<FileHandle> FileHandle::Duplicate(int fd) {
  // F_DUPFD_CLOEXEC sets close-on-exec together with the copy, and the copy takes the lowest free
  // descriptor number.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return ErrnoStatus(errno, "duplicate descriptor");
  return FileHandle(copy);
}

bool FileHandle::IsRegularFile() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::int64_t> FileHandle::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) return ErrnoStatus(errno, "seek");
  return static_cast<std::int64_t>(at);
}

Result<std::size_t> FileHandle::Read(void* buffer, std::size_t length) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, length);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return ErrnoStatus(errno, "read");
  }
}

Status FileHandle::WriteAll(const void* data, std::size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd_, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus(errno, "write");
    // A zero-byte write with bytes still left is reported as a full disk instead of being retried
    // forever.
    if (n == 0) return Status::Error(kErrorDiskFull, "write: no progress");
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return Status::OK();
}

Status FileHandle::SetMode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return ErrnoStatus(errno, "chmod");
  return Status::OK();
}

Status FileHandle::SetTimes(std::int64_t accessed_s, std::int64_t modified_s) {
  // The nanosecond fields are zero, so any sub-second part of the times is cleared.
  const struct timespec times[2] = {{static_cast<time_t>(accessed_s), 0}, {static_cast<time_t>(modified_s), 0}};
  if (::futimens(fd_, times) != 0) return ErrnoStatus(errno, "set times");
  return Status::OK();
}

Status FileHandle::Close() {
  if (fd_ < 0) return Status::OK();
  // fd_ is cleared before close, so a second Close or the destructor never closes that number
  // again, even when close fails.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return ErrnoStatus(errno, "close");  // the descriptor is gone either way
  return Status::OK();
}

Result<FileReplacement> FileReplacement::Begin(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The temporary goes in the destination's own folder, so the rename stays within one file
  // system; with no slash it goes in the current directory. Example: a/b.txt gives a/.part.XXXXXX,
  // whose six X's mkostemp replaces.
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".part.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600, made anew
  if (fd < 0) return ErrnoStatus(errno, "create a temporary file beside " + path);
  return FileReplacement(path, std::move(temp), FileHandle(fd));
}

FileReplacement::~FileReplacement() {
  // An empty temp_path_ marks a committed or moved-from object, which owns no temporary to remove.
  if (temp_path_.empty()) return;
  (void)file_.Close();
  ::unlink(temp_path_.c_str());
}

Status FileReplacement::Commit() {
  Status st = file_.Close();
  // The rename is tried only after a successful close, so a file whose close reported an error is
  // never moved into place.
  if (st.ok() && ::rename(temp_path_.c_str(), path_.c_str()) != 0) st = ErrnoStatus(errno, "replace " + path_);
  if (!st.ok()) return st;  // the destructor removes the temporary file
  // Clearing the name makes the destructor skip the unlink of the file that now has the final
  // name.
  temp_path_.clear();
  return Status::OK();
}

}  // namespace platform
