/*
 * Each group record is described once by a Fields template that lists its fields in wire order.
 * The parse and build functions run that one description through ReadFields and WriteFields. The
 * list entry's fields add up to 8 + 45 + 4 + 4 + 4 = 65 bytes and the member record's to 8 + 8 +
 * 45 = 61, matching their size constants.
 */
#include "app/services/group_records.h"

#include "app/services/record_fields.h"

template <class Io>
void Fields(Io& io, GroupListEntry& e) {
  io.U64(e.group_id);
  // A note longer than 45 bytes is cut to that width when the entry is built.
  io.Text(e.note, kGroupNameWidth);
  io.U32(e.mask);
  io.U32(e.info_stamp);
  io.U32(e.member_stamp);
}

std::optional<GroupListEntry> ParseGroupListEntry(std::span<const std::uint8_t> bytes) {
  return ReadFields<GroupListEntry>(bytes);
}

std::array<std::uint8_t, kGroupListEntrySize> BuildGroupListEntry(const GroupListEntry& e) {
  return WriteFields<kGroupListEntrySize>(e);
}

template <class Io>
void Fields(Io& io, GroupMemberRecord& m) {
  io.U64(m.group_id);
  io.U64(m.member_id);
  io.Text(m.note_name, kGroupNameWidth);
}

std::optional<GroupMemberRecord> ParseGroupMemberRecord(std::span<const std::uint8_t> bytes) {
  return ReadFields<GroupMemberRecord>(bytes);
}

std::array<std::uint8_t, kGroupMemberRecordSize> BuildGroupMemberRecord(const GroupMemberRecord& m) {
  return WriteFields<kGroupMemberRecordSize>(m);
}
