#include "app/services/group_records.h"

#include <algorithm>

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

std::optional<GroupListEntry> ParseGroupListEntry(std::span<const std::uint8_t> bytes) {
  packet::PacketReader in(bytes);
  GroupListEntry e;
  e.group_id = in.U64();
  e.note = in.FixedText(kGroupNameWidth);
  e.mask = in.U32();
  e.info_stamp = in.U32();
  e.member_stamp = in.U32();
  if (!in.Done()) return std::nullopt;
  return e;
}

std::array<std::uint8_t, kGroupListEntrySize> BuildGroupListEntry(const GroupListEntry& e) {
  std::array<std::uint8_t, kGroupListEntrySize> out{};
  packet::PacketWriter w(out);
  w.U64(e.group_id);
  w.FixedText(e.note, kGroupNameWidth);
  w.U32(e.mask);
  w.U32(e.info_stamp);
  w.U32(e.member_stamp);
  return out;
}

std::optional<GroupMemberRecord> ParseGroupMemberRecord(std::span<const std::uint8_t> bytes) {
  packet::PacketReader in(bytes);
  GroupMemberRecord m;
  m.group_id = in.U64();
  m.member_id = in.U64();
  m.note_name = in.FixedText(kGroupNameWidth);
  if (!in.Done()) return std::nullopt;
  return m;
}

std::array<std::uint8_t, kGroupMemberRecordSize> BuildGroupMemberRecord(const GroupMemberRecord& m) {
  std::array<std::uint8_t, kGroupMemberRecordSize> out{};
  packet::PacketWriter w(out);
  w.U64(m.group_id);
  w.U64(m.member_id);
  w.FixedText(m.note_name, kGroupNameWidth);
  return out;
}
