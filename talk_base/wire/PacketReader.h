// Reads a little-endian packet record from a bounded view. After the first overrun every
// read yields zero or empty text and the reader stays failed, so a parser reads a whole
// record straight through and checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace packet {

class PacketReader {
 public:
  explicit PacketReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::uint64_t U64() { return Number(8); }  // ids: two u32 words, low first, are these bytes
  // Text up to the first NUL of a fixed field; a field filled to its end has none.
  std::string FixedText(std::size_t width);
  // The next n bytes as a view into the input; empty once failed.
  std::span<const std::uint8_t> Bytes(std::size_t n) { return Take(n); }
  void Skip(std::size_t n) { Take(n); }

  std::size_t Remaining() const { return rest_.size(); }
  bool Failed() const { return failed_; }
  bool Done() const { return !failed_ && rest_.empty(); }  // all read, nothing left over

 private:
  std::span<const std::uint8_t> Take(std::size_t n);
  std::uint64_t Number(std::size_t n);

  std::span<const std::uint8_t> rest_;
  bool failed_ = false;  // sticky: set by the first read past the end
};

// Text of a NUL-padded field that lies in a record already bounded by its caller.
std::string FixedText(std::span<const std::uint8_t> field);

}  // namespace packet
