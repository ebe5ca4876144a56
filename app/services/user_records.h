// The user service's fixed records: friend teams (53 bytes), friends (61 bytes), user
// profiles (1357 bytes, shaped like a 1012020 packet) and 32-byte status records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "talk_base/wire/PacketHeader.h"

// u32 team id, u32 changeable mark (1 added by the client, 0 the customer-service team),
// char[45] name.
inline constexpr std::size_t kTeamRecordSize = 53;
inline constexpr std::size_t kNameWidth = 45;
struct TeamRecord {
  std::uint32_t team_id = 0;
  std::uint32_t changeable = 0;
  std::string team_name;  // at most 45 bytes on the wire
};

// u64 friend id, char[45] note name, u32 team id, u32 shield flag (1 masked).
inline constexpr std::size_t kFriendRecordSize = 61;
struct FriendRecord {
  std::uint64_t friend_id = 0;
  std::string note_name;
  std::uint32_t team_id = 0;
  std::uint32_t shield_flag = 0;
};

std::optional<TeamRecord> ParseTeamRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kTeamRecordSize> BuildTeamRecord(const TeamRecord& team);
std::optional<FriendRecord> ParseFriendRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kFriendRecordSize> BuildFriendRecord(const FriendRecord& friend_record);

// A list answer: u32 count, then count records of `record_size`. Nullopt when the body
// does not hold exactly that many.
std::optional<std::vector<std::span<const std::uint8_t>>> SplitRecordList(std::span<const std::uint8_t> body,
                                                                          std::size_t record_size);

// Profile: a zero 20-byte header area, then the 1337-byte body; offsets below are body
// offsets. The own-profile update request carries the body's first 1317 bytes.
inline constexpr std::size_t kProfileBodySize = 1337;
inline constexpr std::size_t kUserInfoRecordSize = packet::kPacketHeaderSize + kProfileBodySize;
inline constexpr std::size_t kProfileUpdateSize = 1317;
inline constexpr std::size_t kProfileNickOffset = 8;  // kNameWidth bytes: the user's own name
inline constexpr std::size_t kProfileMoodOffset = 69;
inline constexpr std::size_t kProfileMoodWidth = 300;
inline constexpr std::size_t kProfileAvatarOffset = 473;
inline constexpr std::size_t kProfileAvatarPathOffset = 477;
inline constexpr std::size_t kAvatarPathWidth = 260;
inline constexpr std::size_t kProfileFlagsOffset = 1317;  // 20 flag bytes, numbered 1 to 20
inline constexpr std::uint32_t kMaxAvatarNumber = 100;

class UserInfoRecord {
 public:
  UserInfoRecord() { bytes_.fill(0); }
  // From a 1337-byte body behind a zero header area; nullopt for any other length.
  static std::optional<UserInfoRecord> FromBody(std::span<const std::uint8_t> body);
  // From a whole 1357-byte record (as the store keeps it); nullopt for any other length.
  static std::optional<UserInfoRecord> FromRecord(std::span<const std::uint8_t> record);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::span<const std::uint8_t> body() const { return std::span(bytes_).subspan(packet::kPacketHeaderSize); }
  std::span<std::uint8_t> mutable_body() { return std::span(bytes_).subspan(packet::kPacketHeaderSize); }

  std::uint64_t user_id() const;
  std::string nick_name() const;  // up to the first NUL
  std::uint32_t avatar() const;
  void set_avatar(std::uint32_t number);
  void set_avatar_path(std::string_view path);
  void set_mood(std::string_view mood);
  void set_flag(std::uint32_t index, std::uint8_t value);  // index 1 to 20

 private:
  std::array<std::uint8_t, kUserInfoRecordSize> bytes_;
};

// 32 bytes shaped like a 1009050 packet: zero header area, u64 user id, u32 status.
inline constexpr std::size_t kStatusRecordSize = 32;
std::array<std::uint8_t, kStatusRecordSize> BuildStatusRecord(std::uint64_t user_id, std::uint32_t status);

// A body behind a zero header area: the shape of every record the service posts.
std::vector<std::uint8_t> RecordWithBody(std::span<const std::uint8_t> body);

// Cuts UTF-8 text to at most max_bytes without splitting a character.
std::string CutUtf8(std::string_view text, std::size_t max_bytes);
