/*
 * Each record's byte order is written once in a Fields template that ReadFields and WriteFields
 * share, so parsing and building follow one layout. The list entry is 8 + 45 + 4 + 4 = 61 bytes
 * and the member record 8 + 8 = 16, matching the size constants; editing a Fields function changes
 * both directions.
 */
#include "app/services/discuss_records.h"

#include "app/services/record_fields.h"

template <class Io>
void Fields(Io& io, DiscussListEntry& e) {
  io.U64(e.discuss_id);
  io.Bytes(e.unread);
  io.U32(e.info_stamp);
  io.U32(e.member_stamp);
}

std::optional<DiscussListEntry> ParseDiscussListEntry(std::span<const std::uint8_t> bytes) {
  return ReadFields<DiscussListEntry>(bytes);
}

std::array<std::uint8_t, kDiscussListEntrySize> BuildDiscussListEntry(const DiscussListEntry& e) {
  return WriteFields<kDiscussListEntrySize>(e);
}

template <class Io>
void Fields(Io& io, DiscussMemberRecord& m) {
  io.U64(m.discuss_id);
  io.U64(m.member_id);
}

std::optional<DiscussMemberRecord> ParseDiscussMemberRecord(std::span<const std::uint8_t> bytes) {
  return ReadFields<DiscussMemberRecord>(bytes);
}

std::array<std::uint8_t, kDiscussMemberRecordSize> BuildDiscussMemberRecord(const DiscussMemberRecord& m) {
  return WriteFields<kDiscussMemberRecordSize>(m);
}
