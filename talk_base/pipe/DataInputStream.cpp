/*
 * Builds numbers and strings from exact byte counts. Every read funnels through readExactly, and
 * both string readers share readCountedUtf8 after reading their own count.
 */
#include "talk_base/pipe/DataInputStream.h"

#include <cstring>
#include <vector>

#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/IOException.h"

namespace talk_base {

void DataInputStream::readExactly(void* buffer, std::size_t length) {
  auto* at = static_cast<std::uint8_t*>(buffer);
  while (length > 0) {
    // Loops because one read may bring fewer bytes than asked; each read brings at least one byte
    // or throws, so the loop ends.
    const std::size_t n = in_->read(at, length);
    at += n;
    length -= n;
  }
}

std::uint8_t DataInputStream::readUint8() {
  std::uint8_t value = 0;
  readExactly(&value, 1);
  return value;
}

std::uint32_t DataInputStream::readUint32BE() {
  std::uint8_t b[4];
  readExactly(b, sizeof(b));
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

std::uint64_t DataInputStream::readUint64BE() {
  // Kept in its own statement so the high word is read first; within one expression, the two calls
  // could run in either order.
  const std::uint64_t high = readUint32BE();
  return high << 32 | readUint32BE();
}

std::string DataInputStream::readUtf8String() {
  const std::uint32_t count = readUint32BE();
  if (count == 0) throw IOException(u"Refused a pipe string of 0 bytes");
  return readCountedUtf8(count);
}

std::string DataInputStream::readCountedUtf8(std::uint32_t count) {
  if (count > kMaxPipeStringBytes) {
    throw IOException("Refused a pipe string of " + std::to_string(count) + " bytes");
  }
  std::vector<char> bytes(count);
  readExactly(bytes.data(), count);
  // back() exists because both callers deal with a count of 0 first, and the size check runs
  // before the allocation.
  if (bytes.back() != '\0') throw IOException(u"Refused a pipe string without its terminating zero");
  return std::string(bytes.data());  // up to the first zero
}

void DataInputStream::readUTF8(StringStorage* out) {
  const std::uint32_t count = readUint32BE();
  if (count == 0) {  // the voice pipe's empty text: nothing follows the count
    out->setString(u"");
    return;
  }
  out->setString(Utf8ToUtf16(readCountedUtf8(count)).c_str());
}

}  // namespace talk_base
