// Little-endian packet bytes for fake peers and tests, written independently of the
// product's own record code so that a layout mistake there shows up against these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Appends fields in order: Bytes().U32(1).U64(id).Text("name", 45).Take().
class PacketBytes {
 public:
  PacketBytes& U8(std::uint8_t value);
  PacketBytes& U32(std::uint32_t value);
  PacketBytes& U64(std::uint64_t value);
  // Cut to width and NUL-padded.
  PacketBytes& Text(std::string_view text, std::size_t width);
  PacketBytes& Raw(std::span<const std::uint8_t> bytes);
  PacketBytes& Zeros(std::size_t n);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Readers over a byte view at an offset; out-of-range reads give 0 or empty text.
std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint64_t LoadU64(std::span<const std::uint8_t> bytes, std::size_t offset);
std::string LoadText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width);

// A whole frame: the 20-byte header (command, 20 + body size, sequence, time) and the body.
std::vector<std::uint8_t> ServiceFrame(std::uint32_t command, std::span<const std::uint8_t> body,
                                       std::uint32_t sequence = 0, std::uint64_t send_time = 0);
// A bare header announcing any total length, for refused and hostile headers.
std::vector<std::uint8_t> ServiceHeader(std::uint32_t command, std::uint32_t total_length,
                                        std::uint32_t sequence = 0, std::uint64_t send_time = 0);

}  // namespace test_support
