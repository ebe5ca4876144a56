// The discussion service's fixed records: the discussion info record (the whole 93-byte
// 8003020 packet), the 61-byte list entry of the login answer and the 16-byte member record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/services/packed_record.h"

inline constexpr std::size_t kDiscussInfoRecordSize = 93;
inline constexpr std::size_t kDiscussTopicWidth = 45;

// Header area (20 bytes, kept as it came), then the 73-byte info body.
class DiscussInfoRecord : public PackedRecord<kDiscussInfoRecordSize> {
 public:
  static constexpr std::size_t kDiscussId = 20;
  static constexpr std::size_t kMembersSize = 28;
  static constexpr std::size_t kDiscussTopic = 32;
  static constexpr std::size_t kCreateTime = 77;
  static constexpr std::size_t kCreateUserId = 85;

  std::uint64_t discuss_id() const { return U64At(kDiscussId); }
  std::int32_t members_size() const { return static_cast<std::int32_t>(U32At(kMembersSize)); }
  std::string discuss_topic() const { return TextAt(kDiscussTopic, kDiscussTopicWidth); }
  std::int64_t create_time() const { return static_cast<std::int64_t>(U64At(kCreateTime)); }
  std::uint64_t create_user_id() const { return U64At(kCreateUserId); }

  void set_discuss_id(std::uint64_t v) { SetU64At(kDiscussId, v); }
  void set_members_size(std::int32_t v) { SetU32At(kMembersSize, static_cast<std::uint32_t>(v)); }
  void set_discuss_topic(std::string_view v) { SetTextAt(kDiscussTopic, kDiscussTopicWidth, v); }
  void set_create_time(std::int64_t v) { SetU64At(kCreateTime, static_cast<std::uint64_t>(v)); }
  void set_create_user_id(std::uint64_t v) { SetU64At(kCreateUserId, v); }
};

// u64 discussion id, 45 bytes the client passes over, u32 info stamp, u32 member stamp.
inline constexpr std::size_t kDiscussListEntrySize = 61;
struct DiscussListEntry {
  std::uint64_t discuss_id = 0;
  std::array<std::uint8_t, 45> unread{};  // kept as the server sent them
  std::uint32_t info_stamp = 0;
  std::uint32_t member_stamp = 0;
};
std::optional<DiscussListEntry> ParseDiscussListEntry(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kDiscussListEntrySize> BuildDiscussListEntry(const DiscussListEntry& entry);

// u64 discussion id, u64 member id.
inline constexpr std::size_t kDiscussMemberRecordSize = 16;
struct DiscussMemberRecord {
  std::uint64_t discuss_id = 0;
  std::uint64_t member_id = 0;
  friend bool operator==(const DiscussMemberRecord&, const DiscussMemberRecord&) = default;
};
std::optional<DiscussMemberRecord> ParseDiscussMemberRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kDiscussMemberRecordSize> BuildDiscussMemberRecord(const DiscussMemberRecord& member);
