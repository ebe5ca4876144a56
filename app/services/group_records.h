// The group service's fixed records: the group info record (the whole 993-byte 4003020
// packet), the 65-byte group list entry of the login answer and the 61-byte member record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/services/packed_record.h"

inline constexpr std::size_t kGroupInfoRecordSize = 993;
inline constexpr std::size_t kGroupNameWidth = 45;
inline constexpr std::size_t kGroupAvatarUrlWidth = 260;
inline constexpr std::size_t kGroupLongTextWidth = 300;  // introduction ("show text") and announcement
inline constexpr std::size_t kGroupManagerSlots = 4;

// Header area (20 bytes, kept as it came), then the 973-byte info body.
class GroupInfoRecord : public PackedRecord<kGroupInfoRecordSize> {
 public:
  static constexpr std::size_t kGroupId = 20;
  static constexpr std::size_t kMembersSize = 28;
  static constexpr std::size_t kGroupName = 32;
  static constexpr std::size_t kGroupIndustry = 77;
  static constexpr std::size_t kGroupAvatar = 81;
  static constexpr std::size_t kGroupAvatarUrl = 85;
  static constexpr std::size_t kCreateTime = 345;
  static constexpr std::size_t kGroupIntroduction = 353;
  static constexpr std::size_t kGroupAnnouncement = 653;
  static constexpr std::size_t kCreateUserId = 953;
  static constexpr std::size_t kGroupManager1 = 961;  // then 969, 977, 985

  std::uint64_t group_id() const { return U64At(kGroupId); }
  std::int32_t members_size() const { return static_cast<std::int32_t>(U32At(kMembersSize)); }
  std::string group_name() const { return TextAt(kGroupName, kGroupNameWidth); }
  std::int32_t group_industry() const { return static_cast<std::int32_t>(U32At(kGroupIndustry)); }
  std::int32_t group_avatar() const { return static_cast<std::int32_t>(U32At(kGroupAvatar)); }
  std::string group_avatar_url() const { return TextAt(kGroupAvatarUrl, kGroupAvatarUrlWidth); }
  std::int64_t create_time() const { return static_cast<std::int64_t>(U64At(kCreateTime)); }
  std::string group_introduction() const { return TextAt(kGroupIntroduction, kGroupLongTextWidth); }
  std::string group_announcement() const { return TextAt(kGroupAnnouncement, kGroupLongTextWidth); }
  std::uint64_t create_user_id() const { return U64At(kCreateUserId); }
  // slot 0 to 3; a zero id is a free slot
  std::uint64_t group_manager(std::size_t slot) const { return U64At(kGroupManager1 + 8 * slot); }

  void set_group_id(std::uint64_t v) { SetU64At(kGroupId, v); }
  void set_members_size(std::int32_t v) { SetU32At(kMembersSize, static_cast<std::uint32_t>(v)); }
  void set_group_name(std::string_view v) { SetTextAt(kGroupName, kGroupNameWidth, v); }
  void set_group_industry(std::int32_t v) { SetU32At(kGroupIndustry, static_cast<std::uint32_t>(v)); }
  void set_group_avatar(std::int32_t v) { SetU32At(kGroupAvatar, static_cast<std::uint32_t>(v)); }
  void set_group_avatar_url(std::string_view v) { SetTextAt(kGroupAvatarUrl, kGroupAvatarUrlWidth, v); }
  void set_create_time(std::int64_t v) { SetU64At(kCreateTime, static_cast<std::uint64_t>(v)); }
  void set_group_introduction(std::string_view v) { SetTextAt(kGroupIntroduction, kGroupLongTextWidth, v); }
  void set_group_announcement(std::string_view v) { SetTextAt(kGroupAnnouncement, kGroupLongTextWidth, v); }
  void set_create_user_id(std::uint64_t v) { SetU64At(kCreateUserId, v); }
  void set_group_manager(std::size_t slot, std::uint64_t v) {
    if (slot < kGroupManagerSlots) SetU64At(kGroupManager1 + 8 * slot, v);
  }
};

inline ManagerSlots<GroupInfoRecord> GroupManagers(GroupInfoRecord& info) {
  return {info, kGroupManagerSlots, &GroupInfoRecord::group_manager, &GroupInfoRecord::set_group_manager};
}

// u64 group id, char[45] the user's own note, u32 mask (1 masked), u32 info stamp,
// u32 member stamp.
inline constexpr std::size_t kGroupListEntrySize = 65;
struct GroupListEntry {
  std::uint64_t group_id = 0;
  std::string note;
  std::uint32_t mask = 0;
  std::uint32_t info_stamp = 0;
  std::uint32_t member_stamp = 0;
};
std::optional<GroupListEntry> ParseGroupListEntry(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kGroupListEntrySize> BuildGroupListEntry(const GroupListEntry& entry);

// u64 group id, u64 member id, char[45] note name (zero when the client makes the record).
inline constexpr std::size_t kGroupMemberRecordSize = 61;
struct GroupMemberRecord {
  std::uint64_t group_id = 0;
  std::uint64_t member_id = 0;
  std::string note_name;  // at most 45 bytes on the wire
};
std::optional<GroupMemberRecord> ParseGroupMemberRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kGroupMemberRecordSize> BuildGroupMemberRecord(const GroupMemberRecord& member);
