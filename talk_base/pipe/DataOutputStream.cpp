#include "talk_base/pipe/DataOutputStream.h"

#include <string>

#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/StringStorage.h"
#include "talk_base/pipe/Utf8StringStorage.h"

namespace talk_base {

void DataOutputStream::writeExactly(const void* buffer, std::size_t length) {
  const auto* at = static_cast<const std::uint8_t*>(buffer);
  while (length > 0) {
    const std::size_t n = out_->write(at, length);
    at += n;
    length -= n;
  }
}

void DataOutputStream::writeUint8(unsigned int value) {
  const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
  writeExactly(&byte, 1);
}

void DataOutputStream::writeUint32BE(std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  writeExactly(b, sizeof(b));
}

void DataOutputStream::writeInt32(std::int32_t value) { writeUint32BE(static_cast<std::uint32_t>(value)); }

void DataOutputStream::writeUtf8String(const char16_t* text) {
  const Utf8StringStorage utf8(StringStorage{text});  // converted before anything is written
  // A longer string would be refused by the reader at the other end, which then stops
  // reading the pipe; refusing it here keeps the stream in step and tells our caller.
  if (utf8.getSize() > kMaxPipeStringBytes) {
    throw IOException("Refused to write a pipe string of " + std::to_string(utf8.getSize()) + " bytes");
  }
  writeUint32BE(static_cast<std::uint32_t>(utf8.getSize()));
  writeExactly(utf8.getString(), utf8.getSize());
}

}  // namespace talk_base
