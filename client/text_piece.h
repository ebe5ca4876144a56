// The piece word and text record of one-to-one chat: a text travels in pieces of 512
// bytes, at most 16, each naming its message (a random id), the last index and its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text_piece {

inline constexpr std::size_t kPieceBytes = 512;
inline constexpr std::size_t kMaxPieces = 16;  // the index fields hold 4 bits
inline constexpr std::size_t kMaxTextBytes = kPieceBytes * kMaxPieces;
inline constexpr std::size_t kTextBodySize = 536;
inline constexpr std::size_t kTextFieldOffset = 24;

inline std::uint32_t MakeWord(std::uint32_t message_id, std::uint32_t last, std::uint32_t index) {
  return (message_id << 8) | ((last & 15) << 4) | (index & 15);
}
inline std::uint32_t MessageId(std::uint32_t word) { return word >> 8; }
inline std::uint32_t LastIndex(std::uint32_t word) { return (word >> 4) & 15; }
inline std::uint32_t PieceIndex(std::uint32_t word) { return word & 15; }

// One cut piece: its word and its text (at most 512 bytes).
struct CutPiece {
  std::uint32_t word = 0;
  std::string text;
};
// Cuts a text into ceil(n / 512) pieces (last index ceil(n / 512) - 1, so a text of an
// exact multiple of 512 bytes has no empty piece behind it) under the low 24 bits of
// message_id. Empty when the text is empty or needs more than 16 pieces.
std::vector<CutPiece> CutText(std::string_view text, std::uint32_t message_id);

// One text packet's body as the link reads it.
struct TextPiece {
  std::uint64_t peer_id = 0;
  std::uint32_t caller_low = 0;
  std::uint32_t caller_high = 0;
  std::uint32_t message_type = 0;
  std::uint32_t word = 0;
  std::string text;  // up to the first NUL, at most 512 bytes
};

// The 536-byte body of a 2003010/2003011 packet.
std::vector<std::uint8_t> BuildBody(const TextPiece& piece);
// Reads no more than the body and no more than the record; nullopt when the body is too
// short to hold the fields before the text.
std::optional<TextPiece> ParseBody(std::span<const std::uint8_t> body);

}  // namespace text_piece
