/*
 * Gives the reader one way to seek and read an archive's bytes, whether they come from a
 * duplicated descriptor, a file opened by name or a borrowed memory span, and an invalid file
 * handle marks the memory case. For a descriptor, Seek from the start adds the offset where the
 * descriptor stood when it was duplicated and Position subtracts it, so the archive reads as if it
 * began at zero.
 */
#include "app/appcenter/ZipSource.h"

#include <algorithm>
#include <cstring>

bool ZipSource::OpenDescriptor(int fd) {
  platform::Result<platform::FileHandle> copy = platform::FileHandle::Duplicate(fd);
  if (!copy.ok()) return false;
  file_ = std::move(*copy);
  // Only a regular file can seek; for a pipe or socket initial_offset_ is left as it was and Seek
  // answers kSeekNotSeekable.
  seekable_ = file_.IsRegularFile();
  if (seekable_) {
    platform::Result<std::int64_t> at = file_.Seek(0, platform::SeekOrigin::Current);
    initial_offset_ = at.ok() ? *at : 0;
  }
  return true;
}

bool ZipSource::OpenFile(const std::string& path) {
  platform::Result<platform::FileHandle> opened = platform::FileHandle::OpenForReading(path);
  if (!opened.ok()) return false;
  file_ = std::move(*opened);
  seekable_ = file_.IsRegularFile();
  return true;
}

void ZipSource::OpenMemory(std::span<const std::uint8_t> bytes) {
  memory_ = bytes;
  memory_position_ = 0;
  seekable_ = true;
}

int ZipSource::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  if (!file_.valid()) {
    std::int64_t base = 0;
    if (origin == platform::SeekOrigin::Current) base = static_cast<std::int64_t>(memory_position_);
    if (origin == platform::SeekOrigin::End) base = static_cast<std::int64_t>(memory_.size());
    // A target before the first byte is refused, one past the end is kept: with 10 bytes, Seek(5,
    // End) sets 15 and Read then gives 0.
    if (offset < -base) return -1;
    memory_position_ = static_cast<std::size_t>(base + offset);
    return 0;
  }
  if (!seekable_) return kSeekNotSeekable;
  // Only Start is shifted: with initial_offset_ 100, Seek(20, Start) lands on file byte 120, which
  // Position reports back as 20.
  if (origin == platform::SeekOrigin::Start) offset += initial_offset_;
  return file_.Seek(offset, origin).ok() ? 0 : -1;
}

std::int64_t ZipSource::Position() {
  if (!file_.valid()) return static_cast<std::int64_t>(memory_position_);
  if (!seekable_) return 0;
  platform::Result<std::int64_t> at = file_.Seek(0, platform::SeekOrigin::Current);
  return at.ok() ? *at - initial_offset_ : -1;
}

std::int64_t ZipSource::Read(void* buffer, std::size_t length) {
  if (!file_.valid()) {
    if (memory_position_ >= memory_.size()) return 0;
    const std::size_t n = std::min(length, memory_.size() - memory_position_);
    std::memcpy(buffer, memory_.data() + memory_position_, n);
    memory_position_ += n;
    return static_cast<std::int64_t>(n);
  }
  std::size_t done = 0;
  while (done < length) {  // a short read is the end of the file only when it reads 0
    platform::Result<std::size_t> n = file_.Read(static_cast<char*>(buffer) + done, length - done);
    if (!n.ok()) {
      failed_ = true;
      return -1;
    }
    if (*n == 0) break;
    done += *n;
  }
  return static_cast<std::int64_t>(done);
}

bool ZipSource::ReadExactly(void* buffer, std::size_t length) {
  return Read(buffer, length) == static_cast<std::int64_t>(length);
}

void ZipSource::Close() {
  (void)file_.Close();
  memory_ = {};
  memory_position_ = 0;
}
