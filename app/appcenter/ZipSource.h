// The bytes of a ZIP archive: an open file (a duplicate of the caller's descriptor, or a
// file opened by name) or a memory block the caller keeps alive. Positions count from
// where the file stood when the source was made, so an archive may follow other data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_handle.h"

// Used by one thread at a time.
class ZipSource {
 public:
  static constexpr int kSeekUnknownOrigin = 19;
  static constexpr int kSeekNotSeekable = 29;

  // False when the descriptor cannot be duplicated; the caller keeps its own.
  bool OpenDescriptor(int fd);
  bool OpenFile(const std::string& path);
  void OpenMemory(std::span<const std::uint8_t> bytes);

  bool seekable() const { return seekable_; }
  // 0 on success; kSeekNotSeekable on a descriptor that cannot seek, -1 when refused
  // (before the start, or by the system).
  int Seek(std::int64_t offset, platform::SeekOrigin origin);
  std::int64_t Position();
  // Bytes read, fewer at the end of the data; -1 on an error, which sets the error flag.
  std::int64_t Read(void* buffer, std::size_t length);
  // Exactly length bytes, else false.
  bool ReadExactly(void* buffer, std::size_t length);
  bool failed() const { return failed_; }
  // Where the archive's first byte lies in the file; from now on positions count from
  // the start of the file.
  std::int64_t initial_offset() const { return initial_offset_; }
  void ClearInitialOffset() { initial_offset_ = 0; }
  void Close();

 private:
  platform::FileHandle file_;  // invalid for a memory source
  bool seekable_ = false;
  bool failed_ = false;
  std::int64_t initial_offset_ = 0;
  std::span<const std::uint8_t> memory_;  // borrowed: the caller keeps it alive
  std::size_t memory_position_ = 0;       // may lie past the end; reads give nothing there
};
