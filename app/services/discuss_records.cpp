#include "app/services/discuss_records.h"

#include <algorithm>

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

std::optional<DiscussListEntry> ParseDiscussListEntry(std::span<const std::uint8_t> bytes) {
  packet::PacketReader in(bytes);
  DiscussListEntry e;
  e.discuss_id = in.U64();
  const auto unread = in.Bytes(e.unread.size());
  std::copy(unread.begin(), unread.end(), e.unread.begin());
  e.info_stamp = in.U32();
  e.member_stamp = in.U32();
  if (!in.Done()) return std::nullopt;
  return e;
}

std::array<std::uint8_t, kDiscussListEntrySize> BuildDiscussListEntry(const DiscussListEntry& e) {
  std::array<std::uint8_t, kDiscussListEntrySize> out{};
  packet::PacketWriter w(out);
  w.U64(e.discuss_id);
  w.Bytes(e.unread);
  w.U32(e.info_stamp);
  w.U32(e.member_stamp);
  return out;
}

std::optional<DiscussMemberRecord> ParseDiscussMemberRecord(std::span<const std::uint8_t> bytes) {
  packet::PacketReader in(bytes);
  DiscussMemberRecord m;
  m.discuss_id = in.U64();
  m.member_id = in.U64();
  if (!in.Done()) return std::nullopt;
  return m;
}

std::array<std::uint8_t, kDiscussMemberRecordSize> BuildDiscussMemberRecord(const DiscussMemberRecord& m) {
  std::array<std::uint8_t, kDiscussMemberRecordSize> out{};
  packet::PacketWriter w(out);
  w.U64(m.discuss_id);
  w.U64(m.member_id);
  return out;
}
