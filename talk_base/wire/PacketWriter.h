// Writes little-endian fields into a caller's fixed-size view, front to back. A write
// that would run past the end writes nothing and marks the writer failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace packet {

class PacketWriter {
 public:
  explicit PacketWriter(std::span<std::uint8_t> out) : out_(out) {}

  void U8(std::uint8_t value) { Number(value, 1); }
  void U32(std::uint32_t value) { Number(value, 4); }
  void U64(std::uint64_t value) { Number(value, 8); }
  // Cut to `width` bytes and NUL-filled; a text of `width` bytes or more keeps no NUL.
  void FixedText(std::string_view text, std::size_t width);
  void Bytes(std::span<const std::uint8_t> bytes);
  void Skip(std::size_t n);
  // Moves to an absolute offset of the view (fields the record places by offset).
  void Seek(std::size_t offset);

  std::size_t Offset() const { return offset_; }
  bool Failed() const { return failed_; }

 private:
  std::uint8_t* Take(std::size_t n);
  void Number(std::uint64_t value, std::size_t n);

  std::span<std::uint8_t> out_;
  std::size_t offset_ = 0;  // <= out_.size()
  bool failed_ = false;
};

}  // namespace packet
