/*
 * Each write reserves its bytes with Take, which advances the offset and returns where to put
 * them, or null once the writer has failed.
 */
#include "talk_base/wire/PacketWriter.h"

#include <algorithm>
#include <cstring>

#include "talk_base/wire/little_endian.h"

namespace packet {

std::uint8_t* PacketWriter::Take(std::size_t n) {
  // Cannot wrap: offset_ never exceeds out_.size(), because both Take and Seek keep it there.
  if (failed_ || n > out_.size() - offset_) {
    failed_ = true;
    return nullptr;
  }
  std::uint8_t* at = out_.data() + offset_;
  offset_ += n;
  return at;
}

void PacketWriter::Number(std::uint64_t value, std::size_t n) {
  std::uint8_t* at = Take(n);
  if (at != nullptr) StoreLittle({at, n}, value);
}

void PacketWriter::FixedText(std::string_view text, std::size_t width) {
  std::uint8_t* at = Take(width);
  if (at == nullptr) return;
  // Example: "ab" at width 4 writes a, b, 0, 0.
  const std::size_t n = std::min(text.size(), width);
  if (n > 0) std::memcpy(at, text.data(), n);
  std::memset(at + n, 0, width - n);
}

void PacketWriter::Bytes(std::span<const std::uint8_t> bytes) {
  std::uint8_t* at = Take(bytes.size());
  if (at != nullptr && !bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

void PacketWriter::Skip(std::size_t n) { Take(n); }

// A failed writer stays failed; Seek may move backwards to rewrite a field, and an offset equal to
// the size is allowed.
void PacketWriter::Seek(std::size_t offset) {
  if (failed_ || offset > out_.size()) {
    failed_ = true;
    return;
  }
  offset_ = offset;
}

}  // namespace packet
