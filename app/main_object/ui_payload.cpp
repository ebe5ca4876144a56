// Bounded little-endian reads of a UI event's payload.
#include "app/main_object/ui_payload.h"

#include <algorithm>
#include <span>

#include "talk_base/wire/little_endian.h"

namespace ui_payload {
namespace {

// Example: with length 22, an 8-byte read at offset 20 takes min(8, 2) = 2 bytes, while an offset
// of 22 or more returns 0 without touching the payload.
std::uint64_t Number(const UiEvent& event, std::size_t offset, std::size_t size) {
  // A field running past what the sender gave reads its missing high bytes as zero.
  if (offset >= event.length) return 0;
  return packet::LoadLittle(std::span<const std::uint8_t>(event.payload).subspan(offset, std::min(size, event.length - offset)));
}

}  // namespace

std::int64_t I64(const UiEvent& event, std::size_t offset) { return static_cast<std::int64_t>(Number(event, offset, 8)); }

std::uint32_t U32(const UiEvent& event, std::size_t offset) {
  return static_cast<std::uint32_t>(Number(event, offset, 4));
}

// Reinterprets the unsigned read, so the bytes FF FF FF FF give -1.
std::int32_t I32(const UiEvent& event, std::size_t offset) { return static_cast<std::int32_t>(U32(event, offset)); }

std::int8_t S8(const UiEvent& event, std::size_t offset) {
  return static_cast<std::int8_t>(Number(event, offset, 1));
}

// Stops at length, not at the payload's capacity, so bytes beyond what the sender gave are never
// read.
std::string Text(const UiEvent& event, std::size_t offset) {
  if (offset >= event.length) return {};
  const auto begin = event.payload.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto end = event.payload.begin() + static_cast<std::ptrdiff_t>(event.length);
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

std::string IdList(const UiEvent& event, std::size_t count_offset, std::size_t ids_offset, std::size_t max_ids) {
  const std::int32_t count = I32(event, count_offset);
  if (count <= 0 || ids_offset >= event.length) return {};
  // Example: count 5, length 36, ids_offset 20. Then fits is 16 / 8 = 2, so n is 2 and the text
  // holds two ids. A count of zero or below gives an empty string.
  const std::size_t fits = (event.length - ids_offset) / 8;
  const std::size_t n = std::min({static_cast<std::size_t>(count), fits, max_ids});
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(I64(event, ids_offset + 8 * i));
  }
  return text;
}

}  // namespace ui_payload
