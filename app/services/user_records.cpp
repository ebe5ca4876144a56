/*
 * Converts the user service's fixed-size records between wire bytes and structs. Teams and friends
 * are read and written through one Fields listing per type. List answers are split into
 * equal-sized record views. Profiles are kept whole as a zeroed header area plus a body, which
 * accessors read and patch at fixed body offsets. Status records and generic records are built the
 * same way, with a zero header area placed ahead of the body.
 */
#include "app/services/user_records.h"

#include <algorithm>

#include "app/services/record_fields.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

// Wire order is team id, changeable mark, then a 45-byte name: 4 + 4 + 45 = 53, which is
// kTeamRecordSize.
template <class Io>
void Fields(Io& io, TeamRecord& team) {
  io.U32(team.team_id);
  io.U32(team.changeable);
  io.Text(team.team_name, kNameWidth);
}

std::optional<TeamRecord> ParseTeamRecord(std::span<const std::uint8_t> bytes) { return ReadFields<TeamRecord>(bytes); }

std::array<std::uint8_t, kTeamRecordSize> BuildTeamRecord(const TeamRecord& team) {
  return WriteFields<kTeamRecordSize>(team);
}

// 8 + 45 + 4 + 4 = 61 bytes, which is kFriendRecordSize; the note name sits between the friend id
// and the team id.
template <class Io>
void Fields(Io& io, FriendRecord& f) {
  io.U64(f.friend_id);
  io.Text(f.note_name, kNameWidth);
  io.U32(f.team_id);
  io.U32(f.shield_flag);
}

std::optional<FriendRecord> ParseFriendRecord(std::span<const std::uint8_t> bytes) {
  return ReadFields<FriendRecord>(bytes);
}

std::array<std::uint8_t, kFriendRecordSize> BuildFriendRecord(const FriendRecord& f) {
  return WriteFields<kFriendRecordSize>(f);
}

std::optional<std::vector<std::span<const std::uint8_t>>> SplitRecordList(std::span<const std::uint8_t> body,
                                                                          std::size_t record_size) {
  packet::PacketReader in(body);
  // The u32 count is widened to u64 so count * record_size cannot wrap. For example, with two
  // 53-byte teams, exactly 106 bytes must follow the count. A body too short to hold the count
  // fails the reader.
  const std::uint64_t count = in.U32();
  if (in.Failed() || count * record_size != in.Remaining()) return std::nullopt;
  std::vector<std::span<const std::uint8_t>> records;
  records.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) records.push_back(in.Bytes(record_size));
  return records;
}

std::optional<UserInfoRecord> UserInfoRecord::FromBody(std::span<const std::uint8_t> body) {
  // The header area keeps the zeros set by the constructor; only the body is copied in.
  if (body.size() != kProfileBodySize) return std::nullopt;
  UserInfoRecord record;
  std::copy(body.begin(), body.end(), record.mutable_body().begin());
  return record;
}

std::optional<UserInfoRecord> UserInfoRecord::FromRecord(std::span<const std::uint8_t> record) {
  if (record.size() != kUserInfoRecordSize) return std::nullopt;
  UserInfoRecord out;
  std::copy(record.begin(), record.end(), out.bytes_.begin());
  return out;
}

std::uint64_t UserInfoRecord::user_id() const { return packet::PacketReader(body()).U64(); }

std::string UserInfoRecord::nick_name() const {
  return packet::FixedText(body().subspan(kProfileNickOffset, kNameWidth));
}

std::uint32_t UserInfoRecord::avatar() const {
  return packet::PacketReader(body().subspan(kProfileAvatarOffset, 4)).U32();
}

void UserInfoRecord::set_avatar(std::uint32_t number) {
  packet::PacketWriter(mutable_body().subspan(kProfileAvatarOffset, 4)).U32(number);
}

void UserInfoRecord::set_avatar_path(std::string_view path) {
  packet::PacketWriter(mutable_body().subspan(kProfileAvatarPathOffset, kAvatarPathWidth))
      .FixedText(path, kAvatarPathWidth);
}

void UserInfoRecord::set_mood(std::string_view mood) {
  packet::PacketWriter(mutable_body().subspan(kProfileMoodOffset, kProfileMoodWidth))
      .FixedText(mood, kProfileMoodWidth);
}

void UserInfoRecord::set_flag(std::uint32_t index, std::uint8_t value) {
  // Index 1 writes body byte 1317 and index 20 writes byte 1336, the last byte of the 1337-byte
  // body. Any other index is ignored.
  if (index < 1 || index > 20) return;
  mutable_body()[kProfileFlagsOffset + index - 1] = value;
}

std::array<std::uint8_t, kStatusRecordSize> BuildStatusRecord(std::uint64_t user_id, std::uint32_t status) {
  std::array<std::uint8_t, kStatusRecordSize> out{};
  // The writer starts past the zero header area: the u64 id fills bytes 20 to 27 and the status
  // fills bytes 28 to 31, ending at 32.
  packet::PacketWriter w{std::span(out).subspan(packet::kPacketHeaderSize)};
  w.U64(user_id);
  w.U32(status);
  return out;
}

std::vector<std::uint8_t> RecordWithBody(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> record(packet::kPacketHeaderSize + body.size(), 0);
  std::copy(body.begin(), body.end(), record.begin() + packet::kPacketHeaderSize);
  return record;
}

std::string CutUtf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // For "aé" (61 C3 A9) cut to 2 bytes, text[2] is the continuation byte A9, so end steps back to
  // 1 and only "a" is kept. The check looks at the first byte dropped, not the last byte kept.
  std::size_t end = max_bytes;
  // Step back over continuation bytes so the cut lands before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}
