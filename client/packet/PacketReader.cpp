/*
 * Reads fields off the front of a byte span. A failed read is sticky: it leaves the rest empty, so
 * every later read also fails.
 */
#include "client/packet/PacketReader.h"

#include <algorithm>

namespace packet {

std::span<const std::uint8_t> PacketReader::Take(std::size_t n) {
  if (failed_ || n > rest_.size()) {
    failed_ = true;
    rest_ = {};
    return {};
  }
  std::span<const std::uint8_t> taken = rest_.first(n);
  rest_ = rest_.subspan(n);
  return taken;
}

std::uint64_t PacketReader::Number(std::size_t n) {
  std::span<const std::uint8_t> bytes = Take(n);
  std::uint64_t value = 0;
  // Little-endian: bytes {0x01, 0x02} give 0x0201, and a failed Take gives 0.
  for (std::size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

std::string PacketReader::FixedText(std::size_t width) { return packet::FixedText(Take(width)); }

std::string FixedText(std::span<const std::uint8_t> field) {
  // The text stops at the first NUL or at the field's end.
  auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

}  // namespace packet
