/*
 * Wraps a stdio FILE as a ByteStream, with file_ null meaning closed. Open always closes first, so
 * reopening releases the previous file. Read and Write map stdio's counts to results: any bytes
 * moved count as Success. GetSize combines the on-disk size with the current position, and
 * GetAvailable derives from both.
 */
#include "talk_base/stream/StdioFileStream.h"

#include <cerrno>
#include <climits>

#include "platform/files.h"

namespace talk_base {

// Called from the destructor, the virtual CloseFile resolves to this class's own version.
StdioFileStream::~StdioFileStream() { StdioFileStream::Close(); }

bool StdioFileStream::Open(const std::string& path, const char* mode, int* error) {
  Close();
  platform::Result<std::string> full = platform::AbsolutePath(path);
  if (!full.ok()) {
    if (error) *error = -1;
    return false;
  }
  // "e": the descriptor does not leak into programs we start.
  const std::string stdio_mode = std::string(mode) + "e";
  file_ = std::fopen(full->c_str(), stdio_mode.c_str());
  if (file_ == nullptr && error) *error = errno;
  return file_ != nullptr;
}

// The share flag is ignored.
bool StdioFileStream::OpenShared(const std::string& path, const char* mode, int, int* error) {
  return Open(path, mode, error);
}

bool StdioFileStream::DisableBuffering() {
  // Returns false on a closed stream as well as when setvbuf refuses.
  return file_ != nullptr && std::setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

StreamState StdioFileStream::GetState() const { return file_ ? StreamState::Open : StreamState::Closed; }

StreamResult StdioFileStream::Read(void* buffer, std::size_t length, std::size_t* read, int* error) {
  if (file_ == nullptr) return StreamResult::EndOfStream;
  const std::size_t n = std::fread(buffer, 1, length, file_);
  if (read) *read = n;
  // A short read that hits the end still returns Success with the partial count; the next read
  // then gets EndOfStream.
  if (n > 0 || length == 0) return StreamResult::Success;
  if (std::feof(file_)) return StreamResult::EndOfStream;
  // Zero bytes without end of file means fread failed, and errno carries the cause.
  if (error) *error = errno;
  return StreamResult::Error;
}

StreamResult StdioFileStream::Write(const void* data, std::size_t length, std::size_t* written, int* error) {
  if (file_ == nullptr) return StreamResult::EndOfStream;
  const std::size_t n = std::fwrite(data, 1, length, file_);
  if (written) *written = n;
  // A short write counts as Success; only zero bytes for a non-empty request is an Error.
  if (n > 0 || length == 0) return StreamResult::Success;
  if (error) *error = errno;
  return StreamResult::Error;
}

void StdioFileStream::Close() {
  if (file_ != nullptr) CloseFile();
}

void StdioFileStream::CloseFile() {
  std::fclose(file_);
  file_ = nullptr;
}

bool StdioFileStream::SetPosition(std::size_t position) {
  // fseek takes a long, so a larger position is refused rather than truncated.
  if (file_ == nullptr || position > static_cast<std::size_t>(LONG_MAX)) return false;
  return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool StdioFileStream::GetPosition(std::size_t* position) const {
  if (file_ == nullptr) return false;
  const long at = std::ftell(file_);
  // ftell reports failure as -1.
  if (at < 0) return false;
  if (position) *position = static_cast<std::size_t>(at);
  return true;
}

bool StdioFileStream::GetSize(std::size_t* size) const {
  if (file_ == nullptr) return false;
  platform::Result<std::uint64_t> on_disk = platform::DescriptorSize(fileno(file_));
  if (!on_disk.ok()) return false;
  // Bytes written but still in stdio's buffer are not on disk yet; any seek flushes, so
  // they always end at the current position.
  std::size_t position = 0;
  std::size_t total = static_cast<std::size_t>(*on_disk);
  // Example: 100 bytes on disk and 50 more buffered, at position 150, gives a size of 150.
  if (GetPosition(&position) && position > total) total = position;
  if (size) *size = total;
  return true;
}

bool StdioFileStream::GetAvailable(std::size_t* count) const {
  std::size_t size = 0;
  std::size_t position = 0;
  if (!GetSize(&size) || !GetPosition(&position)) return false;
  if (count) *count = size - position;  // GetSize never reports less than the position
  return true;
}

bool StdioFileStream::Flush() { return file_ != nullptr && std::fflush(file_) == 0; }

}  // namespace talk_base
