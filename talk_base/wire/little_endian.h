// Little-endian numbers of up to eight bytes: the one place the records' integers are put
// together and taken apart. The readers and writers of whole records sit on top of these;
// code that places fields by offset in a record it holds calls the offset forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace packet {

// All the bytes of `bytes` (at most eight), least significant first.
inline std::uint64_t LoadLittle(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// Fills all of `out` (at most eight bytes) with the low bytes of `value`.
inline void StoreLittle(std::span<std::uint8_t> out, std::uint64_t value) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline bool FieldFits(std::size_t size, std::size_t offset, std::size_t width) {
  return offset <= size && size - offset >= width;
}

// A field of `width` bytes at `offset`; one that runs past the end reads 0.
inline std::uint64_t LoadLittleAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return FieldFits(bytes.size(), offset, width) ? LoadLittle(bytes.subspan(offset, width)) : 0;
}

// One that runs past the end is not written: false.
inline bool StoreLittleAt(std::span<std::uint8_t> out, std::size_t offset, std::size_t width, std::uint64_t value) {
  if (!FieldFits(out.size(), offset, width)) return false;
  StoreLittle(out.subspan(offset, width), value);
  return true;
}

}  // namespace packet
