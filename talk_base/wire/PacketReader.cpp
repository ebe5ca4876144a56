/*
 * Every read goes through Take, which hands out the next slice of the remaining view; a failed
 * Take yields an empty slice, which decodes as 0 or "".
 */
#include "talk_base/wire/PacketReader.h"

#include <algorithm>

#include "talk_base/wire/little_endian.h"

namespace packet {

std::span<const std::uint8_t> PacketReader::Take(std::size_t n) {
  // Clearing rest_ on failure makes Remaining report 0 from then on.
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
  return LoadLittle(Take(n));
}

std::string PacketReader::FixedText(std::size_t width) { return packet::FixedText(Take(width)); }

std::string FixedText(std::span<const std::uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

}  // namespace packet
