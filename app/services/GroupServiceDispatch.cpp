// The group server's packets: one handler per answer or notice.
#include "app/services/GroupService.h"

#include <algorithm>

#include "app/services/ServiceStores.h"
#include "app/services/table_helpers.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "client/text_piece.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {

// Command ids told apart by this dispatcher; kNoteOrMask is never dispatched and serves only to
// find the kept note-or-mask request that a refusal or an answer refers to.
constexpr std::uint32_t kLoginAnswer = 4001020;
constexpr std::uint32_t kReloginAnswer = 4001040;
constexpr std::uint32_t kInfoAnswer = 4003020;
constexpr std::uint32_t kMembersAnswer = 4004020;
constexpr std::uint32_t kCreated = 4005020;
constexpr std::uint32_t kRemoved = 4006020;
constexpr std::uint32_t kInfoChanged = 4007020;
constexpr std::uint32_t kNoteOrMask = 4008010;
constexpr std::uint32_t kNoteOrMaskAnswer = 4008020;
constexpr std::uint32_t kAddGroup = 4009010;
constexpr std::uint32_t kMemberJoined = 4009030;
constexpr std::uint32_t kMemberRemoved = 4010020;
constexpr std::uint32_t kRightsChanged = 4011020;
constexpr std::uint32_t kManagerChanged = 4013020;
constexpr std::uint32_t kText = 4016010;
constexpr std::uint32_t kTextAck = 4016020;
constexpr std::uint32_t kSearchAnswer = 4018020;
constexpr std::uint32_t kHeartBeat = 40020010;
constexpr std::uint32_t kPictureNote = 7004301;
constexpr std::uint32_t kStatusNotice = 1009050;

// Size of the kept note-or-mask request, passed with kNoteOrMask wherever that kept copy is looked
// up.
constexpr std::size_t kNoteOrMaskSize = 77;

// The only request this server refuses with 22 is a note or mask change we kept.
using enum ServiceLink::RefusalCarries;
// Each entry maps a refusal code from an error ack to the UI event that reports it; the entry for
// 22 also names the kept request's command and size, and the one for 102 carries kAck.
constexpr ServiceLink::Refusal kRefusals[] = {
    {18, ui_event::kGroupRefused},
    {95, ui_event::kGroupRefused},
    {96, ui_event::kGroupRefused},
    {97, ui_event::kGroupRefused},
    {22, ui_event::kRefusedForUser, kKeptId, kNoteOrMask, kNoteOrMaskSize},
    {35, ui_event::kRefused35},
    {102, ui_event::kGroupRefused102, kAck},
};

}  // namespace

// Runs on the connection's receive thread with the whole body already read, so a command left out
// here, or a handler that stops early, never breaks the framing; text acks, heart beats and
// unknown ids are dropped, and a rights change is only logged.
void GroupService::OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  switch (header.command) {
    case packet::kErrorAckCommand: HandleErrorAck(header, body, kRefusals); break;
    case kStatusNotice: OnStatusNotice(body); break;
    case kLoginAnswer: OnLoginAnswer(body); break;
    case kReloginAnswer: OnReloginAnswer(); break;
    case kInfoAnswer: OnGroupInfo(body); break;
    case kMembersAnswer: OnMemberList(body); break;
    case kCreated: OnGroupCreated(body); break;
    case kRemoved: OnGroupRemoved(body); break;
    case kInfoChanged: OnGroupInfoChanged(body); break;
    case kNoteOrMaskAnswer: OnNoteOrMaskAnswer(header); break;
    case kAddGroup: OnAddGroupTraffic(body); break;
    case kMemberJoined: OnMemberJoined(body); break;
    case kMemberRemoved: OnMemberRemoved(body); break;
    case kRightsChanged: talk_base::DebugPrint("普通群服通知更改成员权限"); break;
    case kManagerChanged: OnManagerChange(body); break;
    case kText: OnTextPacket(body); break;
    // Search results go to the UI unparsed.
    case kSearchAnswer: PostUi(ui_event::kGroupSearchResult, RecordWithBody(body)); break;
    case kPictureNote: OnPictureNotePacket(body); break;
    case kTextAck:
    case kHeartBeat:
    default: break;  // the body is already read
  }
}

// The entry count is bounded by what the reader and the entry size allow before the list is taken;
// info and members are asked only for the groups TakeLoginList returns, and OnLoginDone runs at
// once in case no answer is still awaited.
void GroupService::OnLoginAnswer(std::span<const std::uint8_t> body) {
  LOG(LS_VERBOSE) << "服务(3)普通群服务登陆成功";
  MarkLoggedIn();
  packet::PacketReader in(body);
  const std::uint32_t count = table::BoundCount(in.U32(), in, kGroupListEntrySize);
  LOG(LS_VERBOSE) << "获取普通群数量" << count;
  const LoginWants wants = TakeLoginList(in, count, ParseGroupListEntry, kGroupListEntrySize);
  for (const std::uint64_t id : wants.info) ReqGroupBasicInfo(id);
  for (const std::uint64_t id : wants.members) ReqGroupMembers(id);
  OnLoginDone();
}

// A relogin keeps the tables as they are and asks for nothing again; the login value goes out
// straight away.
void GroupService::OnReloginAnswer() {
  talk_base::DebugPrint("服务(3)普通群服务重连成功\r\n");
  MarkLoggedIn();
  EmitLoginValue();
}

// Called after the login answer and each info or member answer; the check and the pruning run
// under the lock, but the value is emitted outside it.
void GroupService::OnLoginDone() {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (!AllArrivedLocked()) return;
    login_done_ = true;
    KeepListedLocked(infos_);  // a group the server did not confirm is no longer the user's
  }
  EmitLoginValue();
}

// The store is written outside the lock. info_cache_ takes every record; only a group in list_
// counts as an arrival. Before login is done nothing reaches the UI: an info for a group outside
// list_ is then just cached, neither counted nor posted. After that, own groups are refreshed and
// every record is posted.
void GroupService::OnGroupInfo(std::span<const std::uint8_t> body) {
  const auto record = RecordFromBody<GroupInfoRecord>(body);
  if (!record) return;
  if (store_ != nullptr) store_->InsertGroupBasicInfo(*record);
  const std::uint64_t id = record->group_id();
  bool check = false, post = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    info_cache_[id] = *record;
    if (table::Has(list_, id)) {
      ++infos_arrived_;
      infos_[id] = *record;
      check = true;
    }
    if (login_done_) {
      if (table::Contains(own_ids_, id)) infos_[id] = *record;
      post = true;
    }
  }
  if (check) OnLoginDone();
  if (post) PostUi(ui_event::kGroupInfo, record->bytes());
}

void GroupService::OnMemberList(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t group_id = in.U64();
  const std::uint32_t count = table::BoundCount(in.U32(), in, kGroupMemberRecordSize);
  // Only the group id and count are checked here; a member record that fails to parse is skipped,
  // and the answer counts as arrived even with no members.
  if (in.Failed()) return;
  std::vector<std::uint64_t> added;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    auto& list = members_[group_id];
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto member = ParseGroupMemberRecord(in.Bytes(kGroupMemberRecordSize));
      // AddMember returns true only for a member not yet listed, so only new members are
      // requested, outside the lock.
      if (member && AddMember(list, *member)) added.push_back(member->member_id);
    }
    ++members_arrived_;
  }
  for (const std::uint64_t id : added) RequestUser(id, true);
  OnLoginDone();
}

// The list entry is written with default fields; its info and members come from the two requests
// sent after the lock is released.
void GroupService::AddOwnGroup(std::uint64_t group_id) {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    table::AppendUnique(own_ids_, group_id);
    GroupListEntry entry;
    entry.group_id = group_id;
    list_[group_id] = entry;
  }
  ReqGroupBasicInfo(group_id);
  ReqGroupMembers(group_id);
}

void GroupService::OnGroupCreated(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  if (in.Failed()) return;
  AddOwnGroup(id);
  PostUi(ui_event::kGroupCreated, RecordWithBody(body));
}

// The removed group's info moves to info_cache_, so a later info change still reaches the cached
// copy; the conversation-gone signal and the UI post follow outside the lock.
void GroupService::OnGroupRemoved(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  if (in.Failed()) return;
  talk_base::DebugPrint("普通群服通知删除群");
  {
    talk_base::ScopedCriticalLock guard(lock_);
    members_.erase(id);
    auto it = infos_.find(id);
    if (it != infos_.end()) {
      info_cache_[id] = it->second;
      infos_.erase(it);
    }
    table::EraseId(own_ids_, id);
  }
  EmitConversationGone(kKind, id);
  PostUi(ui_event::kGroupRemoved, RecordWithBody(body));
}

// The layout is fixed and Done demands the body be read to its end, so a body of any other length
// changes nothing. The own info and the cached copy are both updated, but only a change to an own
// group is posted.
void GroupService::OnGroupInfoChanged(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  const std::uint32_t industry = in.U32();
  const std::string name = in.FixedText(kGroupNameWidth);
  const std::uint32_t logo = in.U32();
  in.Skip(341 - 81);
  const std::string show = in.FixedText(kGroupLongTextWidth);
  const std::string announcement = in.FixedText(kGroupLongTextWidth);
  if (!in.Done()) return;
  auto apply = [&](GroupInfoRecord& info) {
    info.set_group_name(name);
    info.set_group_introduction(show);
    info.set_group_announcement(announcement);
    info.set_group_industry(static_cast<std::int32_t>(industry));
    info.set_group_avatar(static_cast<std::int32_t>(logo));
  };
  bool own = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (GroupInfoRecord* info = FindInfoLocked(id)) {
      apply(*info);
      own = true;
    }
    if (auto it = info_cache_.find(id); it != info_cache_.end()) apply(it->second);
  }
  if (own) PostUi(ui_event::kGroupInfoChanged, RecordWithBody(body));
}

// The answer is matched to the kept request by its sequence; id, note and mask are read from that
// kept copy, not from the answer. The copy is taken even when the group is no longer listed, and
// nothing is posted then.
void GroupService::OnNoteOrMaskAnswer(const packet::PacketHeader& header) {
  auto kept = TakeKept(header.sequence, kNoteOrMask, kNoteOrMaskSize);
  if (!kept) return;
  auto in = BodyReader(*kept);
  const std::uint64_t id = in.U64();
  const std::string note = in.FixedText(kGroupNameWidth);
  const std::uint32_t mask = in.U32();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    auto it = list_.find(id);
    if (it == list_.end()) return;
    it->second.note = note;
    it->second.mask = mask;
  }
  PostUi(ui_event::kGroupNoteChanged, *kept);
}

// Traffic that adds the user makes the group their own and posts a join; every traffic is also
// posted as add traffic.
void GroupService::OnAddGroupTraffic(std::span<const std::uint8_t> body) {
  const auto traffic = ParseAddTraffic(body);
  if (!traffic) return;
  const auto record = RecordWithBody(body);
  if (AddsMe(*traffic)) {
    AddOwnGroup(traffic->room_id);
    PostUi(ui_event::kGroupJoined, record);
  }
  PostUi(ui_event::kGroupAddTraffic, record);
}

void GroupService::OnMemberJoined(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t group_id = in.U64();
  const std::uint64_t member_id = in.U64();
  // The user's own join is ignored here; their groups are added through AddOwnGroup.
  if (in.Failed() || member_id == MyId()) return;
  bool added = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    added = AddMember(members_[group_id], GroupMemberRecord{group_id, member_id, {}});
  }
  // A member already listed posts nothing and is not requested again.
  if (!added) return;
  PostUi(ui_event::kGroupMemberJoined, RecordWithBody(body));
  RequestUser(member_id, true);
}

void GroupService::OnMemberRemoved(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t group_id = in.U64();
  const std::uint64_t member_id = in.U64();
  if (in.Failed()) return;
  talk_base::DebugPrint("普通群服通知删除成员");
  // When the user is the one removed, every table entry of the group goes, list_ included;
  // otherwise only that member and any manager entry of theirs.
  const bool me = member_id == MyId();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (me) {
      infos_.erase(group_id);
      members_.erase(group_id);
      table::EraseId(own_ids_, group_id);
      list_.erase(group_id);
    } else {
      RemoveMemberLocked(group_id, member_id);
      if (GroupInfoRecord* info = FindInfoLocked(group_id)) GroupManagers(*info).Remove(member_id);
    }
  }
  if (me) EmitConversationGone(kKind, group_id);
  PostUi(ui_event::kGroupMemberRemoved, RecordWithBody(body));
}

void GroupService::OnManagerChange(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t group_id = in.U64();
  const std::uint64_t member_id = in.U64();
  const std::uint32_t operation = in.U32();
  // The body must be read to its end; the change is applied only when the group's info is known,
  // but it is posted either way.
  if (!in.Done()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (GroupInfoRecord* info = FindInfoLocked(group_id)) GroupManagers(*info).Apply(operation, member_id);
  }
  PostUi(ui_event::kGroupManagerChanged, RecordWithBody(body));
}

void GroupService::OnTextPacket(std::span<const std::uint8_t> body) {
  bool ok = false;
  const Piece piece = ParseRoomTextPiece(body, &ok);
  // A piece that fails to parse is dropped without a log.
  if (!ok) return;
  OnTextPiece(piece, "recv group message=", "Group message receive :");
}

// Picture notes are handed to the shared body handler with no parsing or checks here.
void GroupService::OnPictureNotePacket(std::span<const std::uint8_t> body) {
  OnPictureNoteBody(body, 8);
}
