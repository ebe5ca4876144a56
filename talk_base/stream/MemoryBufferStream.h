// A growable stream in memory: HTTP request and response bodies. Always open; writes
// at the end grow the buffer, a write inside it is cut to the room left.
#pragma once

#include <cstddef>
#include <memory>

#include "talk_base/stream/ByteStream.h"

namespace talk_base {

class MemoryBufferStream : public ByteStream {
 public:
  MemoryBufferStream() = default;
  // A copy of the zero-terminated text, positioned at its start.
  explicit MemoryBufferStream(const char* text);
  MemoryBufferStream(const MemoryBufferStream&) = delete;
  MemoryBufferStream& operator=(const MemoryBufferStream&) = delete;

  StreamState GetState() const override { return StreamState::Open; }
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override;
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override;
  void Close() override {}
  // False, and no move, beyond the data's end.
  bool SetPosition(std::size_t position) override;
  bool GetPosition(std::size_t* position) const override;
  bool GetSize(std::size_t* size) const override;
  bool GetAvailable(std::size_t* count) const override;
  bool ReserveSize(std::size_t size) override;

  // The data, 16-byte aligned; null before anything was reserved.
  const char* GetBuffer() const { return buffer_; }
  std::size_t capacity() const { return capacity_; }

 protected:
  // Makes room for `size` bytes, keeping the data; error 12 when memory runs out.
  virtual StreamResult DoReserve(std::size_t size, int* error);

 private:
  std::unique_ptr<char[]> allocation_;
  char* buffer_ = nullptr;  // inside allocation_, aligned to 16 bytes
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;    // bytes of data
  std::size_t position_ = 0;  // never beyond capacity_
};

}  // namespace talk_base
