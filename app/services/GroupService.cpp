/*
 * Client side of the group service: the request methods build fixed-layout packets and send them
 * through the shared frame helpers, and the question methods answer from the group tables. The
 * packet-building methods that read stored data, and the questions, take lock_, which is also
 * handed to GroupTables, so its tables and the lookups here share one lock. The integer questions
 * answer 1 or 0, except GetGroupMemRank, which gives a rank.
 */
#include "app/services/GroupService.h"

#include <algorithm>
#include <utility>

#include "app/services/OvServer.h"
#include "app/services/ServiceStores.h"
#include "app/services/table_helpers.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {

// Command codes of the requests this service sends.
constexpr std::uint32_t kLogin = 4001010;
constexpr std::uint32_t kInfoRequest = 4003010;
constexpr std::uint32_t kMembersRequest = 4004010;
constexpr std::uint32_t kCreate = 4005010;
constexpr std::uint32_t kRemove = 4006010;
constexpr std::uint32_t kUpdateInfo = 4007010;
constexpr std::uint32_t kNoteOrMask = 4008010;
constexpr std::uint32_t kAddGroup = 4009010;
constexpr std::uint32_t kRemoveMember = 4010010;
constexpr std::uint32_t kManager = 4013010;
constexpr std::uint32_t kAllMembers = 4014010;
constexpr std::uint32_t kLogOut = 4015010;
constexpr std::uint32_t kText = 4016010;
constexpr std::uint32_t kOfflineNotice = 4017010;
constexpr std::uint32_t kSearch = 4018010;
constexpr std::uint32_t kHeartBeat = 40020010;
constexpr std::uint32_t kPictureNote = 7004301;

// Sizes passed to NewPacket; the text width is the fixed field of the add request.
constexpr std::size_t kNoteOrMaskSize = 77;
constexpr std::size_t kAddGroupSize = 176;
constexpr std::size_t kAddTextWidth = 128;
constexpr std::size_t kMaxStatusIds = 400;

}  // namespace

GroupService::GroupService(OvServer* user_connection, OvServer* group_connection, ServiceHost* host, GroupStore* store,
                           ChatLink* chat)
    : ServiceFrame("GroupService", kKind, kLoginValue, user_connection, group_connection, host, chat),
      GroupTables(lock_),
      store_(store) {}

// Detach runs before the base classes are destroyed.
GroupService::~GroupService() { Detach(); }

// ---- requests

int GroupService::Login() { return SendLogin(kLogin, 1); }
// Login and Relogin send the same command, differing only in the value 1 or 2 passed with it.
int GroupService::Relogin() { return SendLogin(kLogin, 2); }
int GroupService::SendHeartBeat() { return SendBare(kHeartBeat); }
int GroupService::LogOut() { return SendBare(kLogOut); }
int GroupService::ReqOfflineNotice() { return SendBare(kOfflineNotice); }

int GroupService::ReqGroupBasicInfo(std::uint64_t group_id) { return SendIdRequest(kInfoRequest, group_id); }
int GroupService::ReqGroupMembers(std::uint64_t group_id) { return SendIdRequest(kMembersRequest, group_id); }
int GroupService::RemoveGroup(std::uint64_t group_id) { return SendIdRequest(kRemove, group_id); }

int GroupService::CreateGroup(std::string_view name, std::uint32_t first, std::string_view introduction,
                              std::uint32_t second) {
  // BodyWriter offsets count from the body, so seeking to 333 minus the header size puts the
  // introduction at byte 333 of the 633-byte packet.
  auto packet = packet::NewPacket(kCreate, 633);
  auto w = BodyWriter(packet);
  w.FixedText(name, kGroupNameWidth);
  w.U32(first);
  w.U32(second);
  w.Seek(333 - packet::kPacketHeaderSize);
  w.FixedText(introduction, kGroupLongTextWidth);
  return Send(std::move(packet));
}

int GroupService::ReqUpdataGroupInfo(std::uint64_t group_id, std::uint32_t logo, std::string_view name,
                                     std::string_view show, std::uint32_t industry, std::string_view announcement) {
  // Same layout rule as CreateGroup: the show text starts at packet byte 341, with the
  // announcement right after it.
  auto packet = packet::NewPacket(kUpdateInfo, 941);
  auto w = BodyWriter(packet);
  w.U64(group_id);
  w.U32(industry);
  w.FixedText(name, kGroupNameWidth);
  w.U32(logo);
  w.Seek(341 - packet::kPacketHeaderSize);
  w.FixedText(show, kGroupLongTextWidth);
  w.FixedText(announcement, kGroupLongTextWidth);
  return Send(std::move(packet));
}

// Note and mask are always both written: a null pointer takes the stored value from list_, so
// changing one keeps the other. An unknown group returns 0 and nothing is sent. The packet is
// filled under lock_ and sent after the lock is released.
int GroupService::SendNoteOrMask(std::uint64_t group_id, const std::string* note, const std::uint32_t* mask) {
  auto packet = packet::NewPacket(kNoteOrMask, kNoteOrMaskSize);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    auto it = list_.find(group_id);
    if (it == list_.end()) return 0;
    auto w = BodyWriter(packet);
    w.U64(group_id);
    w.FixedText(note != nullptr ? *note : it->second.note, kGroupNameWidth);
    w.U32(mask != nullptr ? *mask : it->second.mask);
  }
  return Send(std::move(packet), true);
}

int GroupService::ModifyGroupNote(std::uint64_t group_id, std::string_view note) {
  // Copied because SendNoteOrMask takes a string pointer.
  const std::string text(note);
  return SendNoteOrMask(group_id, &text, nullptr);
}

int GroupService::GroupMaskMsg(std::uint64_t group_id, std::uint32_t mask) { return SendNoteOrMask(group_id, nullptr, &mask); }

int GroupService::AddGroupReq(std::uint64_t group_id, std::uint32_t type, std::uint64_t subject, std::uint64_t other,
                              std::string_view text) {
  auto packet = packet::NewPacket(kAddGroup, kAddGroupSize);
  auto w = BodyWriter(packet);
  w.U64(group_id);
  w.U64(subject);
  w.U64(other);
  w.U32(type);
  w.FixedText(text, kAddTextWidth);
  return Send(std::move(packet));
}

int GroupService::RemoveGroupMember(std::uint64_t group_id, std::uint64_t member_id) {
  return SendIdPairRequest(kRemoveMember, group_id, member_id, 2);
}

// Leaving uses the member-removal command with the own id and 1; removing another member sends 2.
int GroupService::ReqLeaveGroup(std::uint64_t group_id) { return SendIdPairRequest(kRemoveMember, group_id, MyId(), 1); }

int GroupService::UpdataGroupManagerInfo(std::uint64_t group_id, std::uint64_t member_id, std::uint32_t operation) {
  return SendIdPairRequest(kManager, group_id, member_id, operation);
}

// One members request per known group; a failed send sets the result to 0, but the remaining
// groups are still asked. With no groups the result is 1.
int GroupService::ReqAllGroupMembers() {
  int result = 1;
  for (const std::uint64_t id : InfoIds()) {
    if (SendIdRequest(kAllMembers, id) == 0) result = 0;
  }
  return result;
}

int GroupService::SendGroupMessage(const lua::OrvaneChatTextMsg& item) { return SendRoomText(kText, item, nullptr); }

int GroupService::SendPictureNotice(std::uint64_t group_id, std::string_view picture, bool flag) {
  return SendRoomPictureNotice(kPictureNote, group_id, picture, flag);
}

int GroupService::GroupFuzzySearch(std::string_view text, std::uint32_t number) {
  auto packet = packet::NewPacket(kSearch, 69);
  auto w = BodyWriter(packet);
  w.FixedText(text, kGroupNameWidth);
  w.U32(number);
  return Send(std::move(packet));
}

int GroupService::ReqGroupOnlineStatus(std::uint64_t group_id) {
  std::vector<std::uint64_t> ids = MemberIds(group_id);
  // With no known members nothing is sent; the id list and its cap of 400 go to the shared status
  // request.
  if (ids.empty()) return 0;
  return SendOnlineStatusRequest(ids, kMaxStatusIds);
}

// ---- questions, loaders and copies

GroupInfoRecord* GroupService::FindInfoLocked(std::uint64_t group_id) {
  auto it = infos_.find(group_id);
  return it == infos_.end() ? nullptr : &it->second;
}

int GroupService::JudgeIsMyGroup(std::uint64_t group_id) { return HasInfo(group_id) ? 1 : 0; }

int GroupService::JudgeMeIsGroupCreater(std::uint64_t group_id) { return IsCreator(group_id, MyId()); }

int GroupService::GetGroupMemRank(std::uint64_t group_id, std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  GroupInfoRecord* info = FindInfoLocked(group_id);
  // An unknown group ranks 99, like an ordinary member; the creator is checked before the
  // managers.
  if (info == nullptr) return 99;
  if (info->create_user_id() == user_id) return 0;
  return GroupManagers(*info).Holds(user_id) ? 1 : 99;
}

int GroupService::JudgeGroupManagerIsOverflow(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  GroupInfoRecord* info = FindInfoLocked(group_id);
  // An unknown group counts as full, so it answers 1.
  return info == nullptr || GroupManagers(*info).Full() ? 1 : 0;
}

int GroupService::IsMaskGroupMsg(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  auto it = list_.find(group_id);
  // Only a stored mask of exactly 1 counts as masked.
  return it != list_.end() && it->second.mask == 1 ? 1 : 0;
}
