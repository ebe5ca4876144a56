/*
 * A growable in-memory stream: data lives in a 16-byte-aligned window inside an owned allocation,
 * and DoReserve is the only place that reallocates. Write grows the buffer only when the position
 * sits exactly at capacity, so a write from inside the buffer is cut to the room left. Read,
 * SetPosition and the size queries all work from position_ and length_. Write keeps length_ at or
 * above position_, and SetPosition never moves past length_, so the subtraction in GetAvailable
 * cannot wrap.
 */
#include "talk_base/stream/MemoryBufferStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace talk_base {
namespace {
constexpr std::size_t kAlignment = 16;
constexpr int kOutOfMemory = 12;  // ENOMEM, as the runtime reports it
}  // namespace

MemoryBufferStream::MemoryBufferStream(const char* text) {
  const std::size_t size = std::strlen(text);
  // When the reservation fails the stream stays empty. Reserving zero for an empty text still
  // allocates, so GetBuffer is non-null afterwards.
  if (DoReserve(size, nullptr) != StreamResult::Success) return;
  if (size > 0) std::memcpy(buffer_, text, size);
  length_ = size;
}

StreamResult MemoryBufferStream::Read(void* buffer, std::size_t length, std::size_t* read, int*) {
  // The position only reaches length_ through reads or SetPosition. Example: 10 bytes of data with
  // the position at 10 gives EndOfStream, never a zero-byte Success.
  if (position_ >= length_) return StreamResult::EndOfStream;
  const std::size_t n = std::min(length, length_ - position_);
  std::memcpy(buffer, buffer_ + position_, n);
  position_ += n;
  if (read) *read = n;
  return StreamResult::Success;
}

StreamResult MemoryBufferStream::Write(const void* data, std::size_t length, std::size_t* written, int* error) {
  if (position_ == capacity_) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // The first test keeps position_ + length + 256 from wrapping in the rounding below. The
    // second keeps capacity_ * 2 from wrapping.
    if (length > kMax - position_ - 256 || capacity_ > kMax / 2) {
      if (error) *error = kOutOfMemory;
      return StreamResult::Error;
    }
    // The next multiple of 256 above what is needed, and at least double.
    const std::size_t grown = std::max(((position_ + length) | 0xFF) + 1, capacity_ * 2);
    // Example: capacity and position both 256, length 10 gives max(511 + 1, 512) = 512. With
    // length 600 it gives max(1023 + 1, 512) = 1024.
    const StreamResult reserved = DoReserve(grown, error);
    if (reserved != StreamResult::Success) return reserved;
  }
  // The room is only short when the write starts inside the buffer.
  const std::size_t n = std::min(length, capacity_ - position_);
  if (n > 0) std::memcpy(buffer_ + position_, data, n);
  position_ += n;
  length_ = std::max(length_, position_);
  if (written) *written = n;
  return StreamResult::Success;
}

StreamResult MemoryBufferStream::DoReserve(std::size_t size, int* error) {
  // The null test makes a first reservation of zero still allocate.
  if (capacity_ >= size && buffer_ != nullptr) return StreamResult::Success;
  if (size > std::numeric_limits<std::size_t>::max() - kAlignment) {
    if (error) *error = kOutOfMemory;
    return StreamResult::Error;
  }
  // The extra kAlignment bytes leave room to slide the start up to an aligned address while
  // keeping `size` bytes usable.
  std::unique_ptr<char[]> allocation(new (std::nothrow) char[size + kAlignment]);
  if (!allocation) {
    if (error) *error = kOutOfMemory;
    return StreamResult::Error;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(allocation.get());
  // Example: an address ending in 8 moves up 8 bytes. An address already aligned gives (16 - 0) %
  // 16 = 0 and stays put.
  char* aligned = allocation.get() + ((kAlignment - address % kAlignment) % kAlignment);
  if (length_ > 0) std::memcpy(aligned, buffer_, length_);
  // The old allocation is freed here, after its data has been copied out.
  allocation_ = std::move(allocation);
  buffer_ = aligned;
  capacity_ = size;
  return StreamResult::Success;
}

bool MemoryBufferStream::SetPosition(std::size_t position) {
  if (position > length_) return false;
  position_ = position;
  return true;
}

bool MemoryBufferStream::GetPosition(std::size_t* position) const {
  if (position) *position = position_;
  return true;
}

bool MemoryBufferStream::GetSize(std::size_t* size) const {
  if (size) *size = length_;
  return true;
}

bool MemoryBufferStream::GetAvailable(std::size_t* count) const {
  if (count) *count = length_ - position_;
  return true;
}

// The error code from DoReserve is dropped; only success or failure is reported.
bool MemoryBufferStream::ReserveSize(std::size_t size) { return DoReserve(size, nullptr) == StreamResult::Success; }

}  // namespace talk_base
