/*
 * Cuts text into 512-byte pieces, each tagged with a word that packs the message id, the last
 * index and its own index. Also writes and reads the 536-byte body that carries one piece.
 */
#include "client/text_piece.h"

#include <algorithm>

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace text_piece {

std::vector<CutPiece> CutText(std::string_view text, std::uint32_t message_id) {
  if (text.empty() || text.size() > kMaxTextBytes) return {};
  // Rounds up: 1024 bytes gives 2 pieces, and 1025 gives 3.
  const std::size_t count = (text.size() + kPieceBytes - 1) / kPieceBytes;
  const auto last = static_cast<std::uint32_t>(count - 1);
  std::vector<CutPiece> pieces;
  pieces.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    pieces.push_back({MakeWord(message_id & 0xFFFFFF, last, i), std::string(text.substr(i * kPieceBytes, kPieceBytes))});
  }
  return pieces;
}

std::vector<std::uint8_t> BuildBody(const TextPiece& piece) {
  // The 24 bytes of fields come first, then the text field, zero-filled to 512 bytes.
  std::vector<std::uint8_t> body(kTextBodySize, 0);
  packet::PacketWriter writer(body);
  writer.U64(piece.peer_id);
  writer.U32(piece.caller_low);
  writer.U32(piece.caller_high);
  writer.U32(piece.message_type);
  writer.U32(piece.word);
  writer.FixedText(piece.text, kPieceBytes);
  return body;
}

std::optional<TextPiece> ParseBody(std::span<const std::uint8_t> body) {
  packet::PacketReader reader(body);
  TextPiece piece;
  piece.peer_id = reader.U64();
  piece.caller_low = reader.U32();
  piece.caller_high = reader.U32();
  piece.message_type = reader.U32();
  piece.word = reader.U32();
  // Fewer than 24 bytes means the header fields are incomplete.
  if (reader.Failed()) return std::nullopt;
  // The text takes whatever body remains, capped at 512 bytes and stopped at a NUL.
  piece.text = reader.FixedText(std::min(reader.Remaining(), kPieceBytes));
  return piece;
}

}  // namespace text_piece
