/*
 * Writes and reads the fixed-layout picture note: two 64-bit ids, a 37-byte GUID field and a
 * 32-bit result, 57 bytes in all.
 */
#include "client/picture_note.h"

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace picture_note {

std::vector<std::uint8_t> Build(const PictureNote& note) {
  std::vector<std::uint8_t> bytes(kSize, 0);
  packet::PacketWriter writer(bytes);
  writer.U64(note.sender_id);
  writer.U64(note.receiver_id);
  writer.FixedText(note.guid, kGuidSize);
  writer.U32(note.result);
  return bytes;
}

std::optional<PictureNote> Parse(std::span<const std::uint8_t> body) {
  if (body.size() < kSize) return std::nullopt;
  // Only the first 57 bytes are read; anything after them is ignored.
  packet::PacketReader reader(body.first(kSize));
  PictureNote note;
  note.sender_id = reader.U64();
  note.receiver_id = reader.U64();
  note.guid = reader.FixedText(kGuidSize);
  note.result = reader.U32();
  return note;
}

}  // namespace picture_note
