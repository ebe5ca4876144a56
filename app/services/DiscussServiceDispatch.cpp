// The discussion server's packets: one handler per answer or notice.
#include "app/services/DiscussService.h"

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

constexpr std::uint32_t kLoginAnswer = 8001020;
constexpr std::uint32_t kReloginAnswer = 8001040;
constexpr std::uint32_t kInfoAnswer = 8003020;
constexpr std::uint32_t kMembersAnswer = 8004020;
constexpr std::uint32_t kCreated = 8005020;
constexpr std::uint32_t kRemoved = 8006020;
constexpr std::uint32_t kMemberChange = 8009050;
constexpr std::uint32_t kText = 8016010;
constexpr std::uint32_t kTopicChanged = 8019020;
constexpr std::uint32_t kPictureNote = 7004303;
constexpr std::uint32_t kStatusNotice = 1009050;
// Eight bytes of discussion id, eight of user id and four of change type, as OnMemberChange reads
// them.
constexpr std::size_t kMemberChangeBody = 20;  // the rest of a longer notice is not ours

// Every refusal is shown with its answer; 35 is shown again on its own.
constexpr ServiceLink::Refusal kRefusals[] = {
    {ServiceLink::kAnyReason, ui_event::kDiscussRefused, ServiceLink::RefusalCarries::kAck},
    {35, ui_event::kRefused35},
};

}  // namespace

void DiscussService::OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  // Each handler reads its own body; commands not listed here are dropped. kText has the same
  // number the text request is sent with.
  switch (header.command) {
    case packet::kErrorAckCommand: HandleErrorAck(header, body, kRefusals); break;
    case kStatusNotice: OnStatusNotice(body); break;
    case kLoginAnswer: OnLoginAnswer(body); break;
    case kReloginAnswer: OnReloginAnswer(); break;
    case kInfoAnswer: OnDiscussInfo(body); break;
    case kMembersAnswer: OnMemberList(body); break;
    case kCreated: OnDiscussCreated(body); break;
    case kRemoved: OnDiscussRemoved(body); break;
    case kMemberChange: OnMemberChange(body); break;
    case kText: OnTextPacket(body); break;
    case kTopicChanged: OnTopicChanged(body); break;
    case kPictureNote: OnPictureNotePacket(body); break;
    default: break;  // acknowledgements, heart beats: the body is already read
  }
}

// Marks the login before reading, so even a short body leaves the service logged in; the list
// count passes through table::BoundCount with the entry size before any entry is taken.
void DiscussService::OnLoginAnswer(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("服务(5)讨论组服务登陆成功\r\n");
  MarkLoggedIn();
  packet::PacketReader in(body);
  const std::uint32_t count = table::BoundCount(in.U32(), in, kDiscussListEntrySize);
  LOG(LS_VERBOSE) << "获取讨论组数量( " << count << ")";
  const LoginWants wants = TakeLoginList(in, count, ParseDiscussListEntry, kDiscussListEntrySize);
  // Info and member requests go out after TakeLoginList returns, for the ids it reports as wanting
  // them.
  for (const std::uint64_t id : wants.info) ReqDiscussBasicInfo(id);
  for (const std::uint64_t id : wants.members) ReqDiscussMembers(id);
  // Runs the completion test here too, since OnLoginDoneTest is otherwise reached only from info
  // and member answers.
  OnLoginDoneTest();
}

// A relogin answer carries no list: the tables from before are kept, and only the login value is
// emitted again.
void DiscussService::OnReloginAnswer() {
  talk_base::DebugPrint("服务(5)讨论组服务重连成功\r\n");
  MarkLoggedIn();
  EmitLoginValue();
}

// The lock is released before OnLoginListDone, which takes it again; two threads passing the test
// together still emit once, because login_done_ is checked and set under that second lock.
void DiscussService::OnLoginDoneTest() {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (!AllArrivedLocked()) return;
  }
  OnLoginListDone();
}

void DiscussService::OnLoginListDone() {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (login_done_) return;
    // What the server did not confirm is no longer the user's.
    KeepListedLocked(infos_);
    KeepListedLocked(members_);
    login_done_ = true;
  }
  // Emitted after the lock is released.
  EmitLoginValue();
}

// Caller holds lock_. own_ids_ stays free of repeats, and an existing list entry is kept; a new
// one carries only the id.
void DiscussService::AddOwnDiscussLocked(std::uint64_t discuss_id) {
  table::AppendUnique(own_ids_, discuss_id);
  if (!table::Has(list_, discuss_id)) {
    DiscussListEntry entry;
    entry.discuss_id = discuss_id;
    list_[discuss_id] = entry;
  }
}

// Caller holds lock_. Clears the discussion from members_, infos_, list_ and own_ids_; info_cache_
// keeps its record.
void DiscussService::DropDiscussLocked(std::uint64_t discuss_id) {
  members_.erase(discuss_id);
  infos_.erase(discuss_id);
  list_.erase(discuss_id);
  table::EraseId(own_ids_, discuss_id);
}

// Every info answer goes into info_cache_ and the store. Only a listed id counts toward the
// login's arrivals, and after the login only an id in own_ids_ enters infos_. The UI hears of it
// only once the login list is done.
void DiscussService::OnDiscussInfo(std::span<const std::uint8_t> body) {
  const auto record = RecordFromBody<DiscussInfoRecord>(body);
  if (!record) return;
  const std::uint64_t id = record->discuss_id();
  LOG(LS_VERBOSE) << "获取讨论组( " << id << ")基本信息";
  bool check = false, post = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    info_cache_[id] = *record;
  }
  // The store is written with lock_ released, between the two locked sections.
  if (store_ != nullptr) store_->InsertDiscussBasicInfo(*record);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (table::Has(list_, id)) {
      ++infos_arrived_;
      infos_[id] = *record;
      check = true;
    }
    if (login_done_ && table::Contains(own_ids_, id)) {
      infos_[id] = *record;
      AddOwnDiscussLocked(id);
    }
    post = login_done_;
  }
  // Tested after the lock is released, since OnLoginDoneTest takes it itself.
  if (check) OnLoginDoneTest();
  if (post) PostUi(ui_event::kDiscussInfo, record->bytes());
}

// members_[id] is created even when the count is zero, and reading stops at the first record that
// fails to parse; the answer is counted as arrived either way.
void DiscussService::OnMemberList(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  const std::uint32_t count = table::BoundCount(in.U32(), in, kDiscussMemberRecordSize);
  if (in.Failed()) return;
  LOG(LS_VERBOSE) << "获取讨论组( " << id << ")好友数量( " << count << ")";
  std::vector<std::uint64_t> added;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    auto& list = members_[id];
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto member = ParseDiscussMemberRecord(in.Bytes(kDiscussMemberRecordSize));
      if (!member) break;
      LOG(LS_VERBOSE) << "获取讨论组(" << id << ")(" << i + 1 << ")(" << count << ")好友(" << member->member_id << ")信息";
      if (AddMember(list, *member)) added.push_back(member->member_id);
    }
    ++members_arrived_;
  }
  // Only members not held before are looked up, after the lock is released.
  for (const std::uint64_t user : added) RequestUser(user, true);
  OnLoginDoneTest();
  // The twelve bytes are the id and count read above; a body shorter than that already returned on
  // in.Failed().
  PostUi(ui_event::kDiscussMembers, RecordWithBody(body.first(12)));
}

// The new discussion becomes the user's at once and its info and members are requested; once the
// login is done, the info answer fills infos_ because the id is in own_ids_.
void DiscussService::OnDiscussCreated(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    AddOwnDiscussLocked(id);
  }
  ReqDiscussBasicInfo(id);
  ReqDiscussMembers(id);
  PostUi(ui_event::kDiscussCreated, RecordWithBody(body));
}

void DiscussService::OnDiscussRemoved(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  if (in.Failed()) return;
  talk_base::DebugPrint("讨论组服通知删除讨论组");
  {
    talk_base::ScopedCriticalLock guard(lock_);
    DropDiscussLocked(id);
  }
  // Listeners hear of the loss after the tables are cleared and before the UI event.
  EmitConversationGone(kKind, id);
  PostUi(ui_event::kDiscussRemoved, RecordWithBody(body));
}

// Change type 3 is a join, 1 or 2 a removal; any other type is ignored. A join of the own user
// adds the discussion to own_ids_ and asks for its members once; a removal of the own user drops
// the whole discussion.
void DiscussService::OnMemberChange(std::span<const std::uint8_t> body) {
  // Read by the header's length: a notice carries at least its 20 bytes.
  if (body.size() < kMemberChangeBody) return;
  const auto fields = body.first(kMemberChangeBody);
  packet::PacketReader in(fields);
  const std::uint64_t id = in.U64();
  const std::uint64_t user = in.U64();
  const std::uint32_t type = in.U32();
  const bool me = user == MyId();
  // The UI gets only the 20 bytes read here.
  const auto record = RecordWithBody(fields);
  if (type == 3) {
    bool want_members = false;
    {
      talk_base::ScopedCriticalLock guard(lock_);
      if (me && !table::Contains(own_ids_, id)) {
        own_ids_.push_back(id);
        want_members = true;
      }
      // The joining user is added to members_ even when it is the own user.
      AddMember(members_[id], DiscussMemberRecord{id, user});
    }
    if (want_members) ReqDiscussMembers(id);
    PostUi(ui_event::kDiscussMemberJoined, record);
    // Only other users are looked up.
    if (!me) RequestUser(user, false);
  } else if (type == 1 || type == 2) {
    talk_base::DebugPrint("讨论组服通知删除成员");
    {
      talk_base::ScopedCriticalLock guard(lock_);
      if (me) {
        DropDiscussLocked(id);
      } else {
        RemoveMemberLocked(id, user);
      }
    }
    if (me) EmitConversationGone(kKind, id);
    PostUi(ui_event::kDiscussMemberLeft, record);
  }
}

// A body that does not parse as a piece is dropped; OnTextPiece joins the pieces.
void DiscussService::OnTextPacket(std::span<const std::uint8_t> body) {
  bool ok = false;
  const Piece piece = ParseRoomTextPiece(body, &ok);
  if (!ok) return;
  OnTextPiece(piece, "recv discuss message=", "Discuss message receive :");
}

// Body layout: discussion id, eight skipped bytes, then the topic in kDiscussTopicWidth bytes. The
// topic changes in infos_ and info_cache_, and the UI hears of it only for a discussion held in
// infos_.
void DiscussService::OnTopicChanged(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  in.Skip(8);
  const std::string topic = in.FixedText(kDiscussTopicWidth);
  if (in.Failed()) return;
  bool own = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (auto it = infos_.find(id); it != infos_.end()) {
      it->second.set_discuss_topic(topic);
      own = true;
    }
    if (auto it = info_cache_.find(id); it != info_cache_.end()) it->second.set_discuss_topic(topic);
  }
  if (own) PostUi(ui_event::kDiscussTopicChanged, RecordWithBody(body));
}

void DiscussService::OnPictureNotePacket(std::span<const std::uint8_t> body) {
  OnPictureNoteBody(body, 8);
}
