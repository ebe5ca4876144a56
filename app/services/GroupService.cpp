#include "app/services/GroupService.h"

#include <algorithm>
#include <utility>

#include "app/services/OvServer.h"
#include "app/services/ServiceStores.h"
#include "app/services/table_helpers.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "talk_base/helpers.h"
#include "talk_base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {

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

constexpr std::size_t kNoteOrMaskSize = 77;
constexpr std::size_t kAddGroupSize = 176;
constexpr std::size_t kAddTextWidth = 128;
constexpr std::size_t kMaxStatusIds = 400;

}  // namespace

GroupService::GroupService(OvServer* user_connection, OvServer* group_connection, ServiceHost* host, GroupStore* store,
                           ChatLink* chat)
    : ServiceFrame("GroupService", kKind, kLoginValue, user_connection, group_connection, host, chat), store_(store) {}

GroupService::~GroupService() { Detach(); }

// ---- requests

int GroupService::Login() { return SendLogin(kLogin, 1); }
int GroupService::Relogin() { return SendLogin(kLogin, 2); }
int GroupService::SendHeartBeat() { return Send(packet::NewPacket(kHeartBeat, packet::kPacketHeaderSize)); }
int GroupService::LogOut() { return Send(packet::NewPacket(kLogOut, packet::kPacketHeaderSize)); }
int GroupService::ReqOfflineNotice() { return Send(packet::NewPacket(kOfflineNotice, packet::kPacketHeaderSize)); }

int GroupService::ReqGroupBasicInfo(std::uint64_t group_id) { return SendIdRequest(kInfoRequest, group_id); }
int GroupService::ReqGroupMembers(std::uint64_t group_id) { return SendIdRequest(kMembersRequest, group_id); }
int GroupService::RemoveGroup(std::uint64_t group_id) { return SendIdRequest(kRemove, group_id); }

int GroupService::CreateGroup(std::string_view name, std::uint32_t first, std::string_view introduction,
                              std::uint32_t second) {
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

int GroupService::SendMemberRequest(std::uint64_t group_id, std::uint64_t member_id, std::uint32_t value) {
  auto packet = packet::NewPacket(kRemoveMember, 40);
  auto w = BodyWriter(packet);
  w.U64(group_id);
  w.U64(member_id);
  w.U32(value);
  return Send(std::move(packet));
}

int GroupService::RemoveGroupMember(std::uint64_t group_id, std::uint64_t member_id) {
  return SendMemberRequest(group_id, member_id, 2);
}

int GroupService::ReqLeaveGroup(std::uint64_t group_id) { return SendMemberRequest(group_id, MyId(), 1); }

int GroupService::UpdataGroupManagerInfo(std::uint64_t group_id, std::uint64_t member_id, std::uint32_t operation) {
  auto packet = packet::NewPacket(kManager, 40);
  auto w = BodyWriter(packet);
  w.U64(group_id);
  w.U64(member_id);
  w.U32(operation);
  return Send(std::move(packet));
}

int GroupService::ReqAllGroupMembers() {
  std::vector<std::uint64_t> ids;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    for (const auto& [id, info] : infos_) ids.push_back(id);
  }
  int result = 1;
  for (const std::uint64_t id : ids) {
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
  if (ids.empty()) return 0;
  return SendOnlineStatusRequest(ids, kMaxStatusIds);
}

// ---- questions, loaders and copies

GroupInfoRecord* GroupService::FindInfoLocked(std::uint64_t group_id) {
  auto it = infos_.find(group_id);
  return it == infos_.end() ? nullptr : &it->second;
}

int GroupService::JudgeIsMyGroup(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return table::Has(infos_, group_id) ? 1 : 0;
}

int GroupService::JudgeMeIsGroupCreater(std::uint64_t group_id) {
  const std::uint64_t me = MyId();
  talk_base::ScopedCriticalLock guard(lock_);
  const GroupInfoRecord* info = FindInfoLocked(group_id);
  return info != nullptr && info->create_user_id() == me ? 1 : 0;
}

int GroupService::GetGroupMemRank(std::uint64_t group_id, std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const GroupInfoRecord* info = FindInfoLocked(group_id);
  if (info == nullptr) return 99;
  if (info->create_user_id() == user_id) return 0;
  for (std::size_t slot = 0; slot < kGroupManagerSlots; ++slot) {
    if (info->group_manager(slot) == user_id) return 1;
  }
  return 99;
}

int GroupService::JudgeGroupManagerIsOverflow(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const GroupInfoRecord* info = FindInfoLocked(group_id);
  if (info == nullptr) return 1;
  for (std::size_t slot = 0; slot < kGroupManagerSlots; ++slot) {
    if (info->group_manager(slot) == 0) return 0;
  }
  return 1;
}

int GroupService::IsMaskGroupMsg(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  auto it = list_.find(group_id);
  return it != list_.end() && it->second.mask == 1 ? 1 : 0;
}

void GroupService::LoadSavedList(const std::vector<GroupListEntry>& saved) {
  talk_base::ScopedCriticalLock guard(lock_);
  saved_list_.clear();
  for (const GroupListEntry& e : saved) saved_list_[e.group_id] = e;
}

void GroupService::LoadCachedInfos(const std::map<std::uint64_t, GroupInfoRecord>& infos) {
  talk_base::ScopedCriticalLock guard(lock_);
  infos_ = infos;
}

void GroupService::LoadCachedMembers(const std::map<std::uint64_t, std::vector<GroupMemberRecord>>& members) {
  talk_base::ScopedCriticalLock guard(lock_);
  members_ = members;
}

std::map<std::uint64_t, GroupListEntry> GroupService::GroupList() {
  talk_base::ScopedCriticalLock guard(lock_);
  return list_;
}

std::map<std::uint64_t, GroupInfoRecord> GroupService::Infos() {
  talk_base::ScopedCriticalLock guard(lock_);
  return infos_;
}

std::map<std::uint64_t, GroupInfoRecord> GroupService::InfoCache() {
  talk_base::ScopedCriticalLock guard(lock_);
  return info_cache_;
}

std::map<std::uint64_t, std::vector<GroupMemberRecord>> GroupService::Members() {
  talk_base::ScopedCriticalLock guard(lock_);
  return members_;
}

std::vector<std::uint64_t> GroupService::GroupIds() {
  talk_base::ScopedCriticalLock guard(lock_);
  return own_ids_;
}

std::vector<std::uint64_t> GroupService::MemberIds(std::uint64_t group_id) {
  std::vector<std::uint64_t> ids;
  talk_base::ScopedCriticalLock guard(lock_);
  auto it = members_.find(group_id);
  if (it == members_.end()) return ids;
  for (const GroupMemberRecord& m : it->second) ids.push_back(m.member_id);
  return ids;
}

bool GroupService::IsLoginDone() {
  talk_base::ScopedCriticalLock guard(lock_);
  return login_done_;
}
