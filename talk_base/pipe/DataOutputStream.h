// Big-endian numbers and counted UTF-8 strings written to another stream (usually a
// NamedPipe): the writing half of the pipe message encoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/pipe/OutputStream.h"

namespace talk_base {

// Adds no locking: to keep a command of several writes together, hold the pipe's
// write lock around them (NamedPipe::getWriteLock).
class DataOutputStream : public OutputStream {
 public:
  explicit DataOutputStream(OutputStream* out) : out_(out) {}

  std::size_t write(const void* buffer, std::size_t length) override { return out_->write(buffer, length); }
  void flush() override { out_->flush(); }
  // Each of these completes or throws the stream's IOException.
  void writeExactly(const void* buffer, std::size_t length);
  void writeUint8(unsigned int value);  // the low 8 bits
  void writeUint32BE(std::uint32_t value);
  void writeInt32(std::int32_t value);  // its two's-complement bits as a u32
  // A u32 count (UTF-8 length plus one), then the UTF-8 bytes and one zero byte. A
  // failing conversion throws Exception, and a count over kMaxPipeStringBytes (what a
  // DataInputStream accepts) IOException, before anything is written.
  void writeUtf8String(const char16_t* text);

 private:
  OutputStream* out_;  // borrowed: the owner of both keeps the stream alive longer
};

}  // namespace talk_base
