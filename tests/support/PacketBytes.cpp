/*
 * Builds and reads little-endian byte layouts for tests. Each PacketBytes method appends one field
 * to bytes_ and returns the builder so calls chain, and Take hands the vector over. The Load
 * functions read fields back from any byte view at an offset. ServiceHeader and ServiceFrame use
 * the builder to make a 20-byte header of command, total length, sequence and send time, with a
 * body after it in a frame.
 */
#include "tests/support/PacketBytes.h"

#include <algorithm>

namespace test_support {

PacketBytes& PacketBytes::U8(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

PacketBytes& PacketBytes::U32(std::uint32_t value) {
  // Lowest byte first: 0x01020304 appends 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

PacketBytes& PacketBytes::U64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

PacketBytes& PacketBytes::Text(std::string_view text, std::size_t width) {
  // With width 4, "ab" becomes a b 0 0 and "abcdef" becomes a b c d.
  const std::size_t n = std::min(text.size(), width);
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  bytes_.insert(bytes_.end(), width - n, 0);
  return *this;
}

PacketBytes& PacketBytes::Raw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

PacketBytes& PacketBytes::Zeros(std::size_t n) {
  bytes_.insert(bytes_.end(), n, 0);
  return *this;
}

std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // A field that would end past the view reads as 0.
  if (offset + 4 > bytes.size()) return 0;
  std::uint32_t value = 0;
  // Walks from the highest byte down, so bytes 04 03 02 01 give 0x01020304.
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return value;
}

std::uint64_t LoadU64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return LoadU32(bytes, offset) | (static_cast<std::uint64_t>(LoadU32(bytes, offset + 4)) << 32);
}

std::string LoadText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  if (offset + width > bytes.size()) return {};
  auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  // The text stops at the first NUL inside the field, or takes all width bytes when there is none.
  auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(width), std::uint8_t{0});
  return std::string(begin, end);
}

std::vector<std::uint8_t> ServiceHeader(std::uint32_t command, std::uint32_t total_length,
                                        std::uint32_t sequence, std::uint64_t send_time) {
  return PacketBytes().U32(command).U32(total_length).U32(sequence).U64(send_time).Take();
}

std::vector<std::uint8_t> ServiceFrame(std::uint32_t command, std::span<const std::uint8_t> body,
                                       std::uint32_t sequence, std::uint64_t send_time) {
  PacketBytes frame;
  // The length counts the 20 header bytes (three 4-byte fields and one 8-byte time) plus the body.
  frame.Raw(ServiceHeader(command, static_cast<std::uint32_t>(20 + body.size()), sequence, send_time));
  frame.Raw(body);
  return frame.Take();
}

}  // namespace test_support
