// One open file with one owner: reads, writes and seeks on its descriptor, and a file
// written beside its final name that takes that name only once it is complete, so a
// reader (another client sharing the data root) never meets it half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/Status.h"

namespace platform {

enum class SeekOrigin { Start, Current, End };

// Used by one thread at a time; closed at destruction.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  static Result<FileHandle> OpenForReading(const std::string& path);
  // An existing file, for writing, not through a final symbolic link.
  static Result<FileHandle> OpenForWriting(const std::string& path);
  // A descriptor of its own for the caller's open file; the caller keeps its own.
  static Result<FileHandle> Duplicate(int fd);

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // A regular file, where positions and seeks mean something.
  bool IsRegularFile() const;
  // The new position from the start.
  Result<std::int64_t> Seek(std::int64_t offset, SeekOrigin origin);
  // Bytes read, 0 at the end of the file.
  Result<std::size_t> Read(void* buffer, std::size_t length);
  Status WriteAll(const void* data, std::size_t length);
  // At an explicit position, leaving the file position alone: bytes read (0 at the end),
  // and all bytes written or an error.
  Result<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t length);
  Status WriteAllAt(std::uint64_t offset, const void* data, std::size_t length);
  // The same with the bytes in or from several places in order, in as few calls as the
  // system allows: read gives the count read (short only at the end of the file).
  Result<std::size_t> ReadAtScattered(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts);
  Status WriteAllAtGathered(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts);
  Status SetMode(unsigned mode);
  // Seconds since 1970.
  Status SetTimes(std::int64_t accessed_s, std::int64_t modified_s);
  Status Close();

 private:
  int fd_ = -1;
};

// A new file written under a unique temporary name in the folder of `path` (mode 0600),
// which Commit renames to `path`, replacing what is there; abandoned (removed) unless
// committed.
class FileReplacement {
 public:
  static Result<FileReplacement> Begin(const std::string& path);
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept
      : path_(std::move(other.path_)), temp_path_(std::exchange(other.temp_path_, {})), file_(std::move(other.file_)) {}
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  FileHandle& file() { return file_; }
  const std::string& temp_path() const { return temp_path_; }
  // Closes the file and renames it into place.
  Status Commit();

 private:
  FileReplacement(std::string path, std::string temp_path, FileHandle file)
      : path_(std::move(path)), temp_path_(std::move(temp_path)), file_(std::move(file)) {}

  std::string path_;
  std::string temp_path_;  // empty once committed or moved from
  FileHandle file_;
};

}  // namespace platform
