// The byte stream interface: non-blocking reads and writes with a result code. The
// streams themselves (file, memory, adapters) are built on it elsewhere.
#pragma once

#include <cstddef>

namespace talk_base {

enum class StreamResult { Error = 0, Success = 1, Block = 2, EndOfStream = 3 };
enum class StreamState { Closed = 0, Opening = 1, Open = 2 };

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual StreamState GetState() const = 0;
  virtual StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) = 0;
  virtual void Close() = 0;
  virtual bool SetPosition(std::size_t) { return false; }
  virtual bool GetPosition(std::size_t*) const { return false; }
  virtual bool GetSize(std::size_t*) const { return false; }
  virtual bool GetAvailable(std::size_t*) const { return false; }
  virtual bool Flush() { return false; }
};

}  // namespace talk_base
