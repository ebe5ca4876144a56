// Big-endian numbers and counted UTF-8 strings read from another stream (usually a
// NamedPipe): the reading half of the pipe message encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "talk_base/pipe/InputStream.h"
#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

// The most a pipe string may carry, terminating zero included. A larger count is
// refused before anything is allocated: the other program must not make us allocate
// whatever it likes.
inline constexpr std::uint32_t kMaxPipeStringBytes = 64 * 1024;

// Adds no locking; one thread reads at a time.
class DataInputStream : public InputStream {
 public:
  explicit DataInputStream(InputStream* in) : in_(in) {}

  std::size_t read(void* buffer, std::size_t length) override { return in_->read(buffer, length); }
  // Each of these completes or throws the stream's IOException.
  void readExactly(void* buffer, std::size_t length);
  std::uint8_t readUint8();
  std::uint32_t readUint32BE();
  std::uint64_t readUint64BE();

  // A pipe string: a u32 count n, then n bytes of UTF-8 ending in one zero byte. A count
  // of 0 or over kMaxPipeStringBytes, or a last byte that is not zero, throws IOException
  // (after an oversized count the stream is out of step; its reader must stop). The
  // text ends at its first zero byte.
  std::string readUtf8String();
  // The same as a wide text, except that a count of 0 is the empty text and nothing
  // more is read.
  void readUTF8(StringStorage* out);

 private:
  std::string readCountedUtf8(std::uint32_t count);
  InputStream* in_;  // borrowed: the owner of both keeps the stream alive longer
};

}  // namespace talk_base
