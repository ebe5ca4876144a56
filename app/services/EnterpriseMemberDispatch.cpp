// The enterprise server's notices and answers about the members, their cards, and the
// broadcasts.
#include "app/services/EnterpriseService.h"

#include <algorithm>

#include "app/services/ServiceStores.h"
#include "app/services/enterprise_commands.h"
#include "app/services/table_helpers.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

using namespace enterprise_cmd;

void EnterpriseService::OnMembers(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  // Works like OnDepartments: a bounded count, a parse failure ends the loop, and records are
  // appended to members_. Records with company id 0 are skipped but still counted in
  // member_count_.
  const std::uint32_t count = table::BoundCount(in.U32(), in, kEnterpriseMemberRecordSize);
  if (in.Failed()) return;
  std::vector<std::uint64_t> users;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    member_count_ = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto member = RecordFromBytes<EnterpriseMemberRecord>(in.Bytes(kEnterpriseMemberRecordSize));
      if (!member) break;
      if (member->company_id() == 0) continue;
      members_.push_back(*member);
      users.push_back(member->user_id());
    }
    members_loaded_ = true;
  }
  // Each kept member's user is requested only after the guard is released, and then OnLoginDone
  // runs.
  for (const std::uint64_t user : users) RequestUser(user, true);
  OnLoginDone();
}

void EnterpriseService::OnAddTraffic(std::span<const std::uint8_t> body) {
  const auto traffic = ParseAddTraffic(body);
  if (!traffic) return;
  bool adopt = false;
  // Adoption needs the traffic to add the own user, a nonzero enterprise, and no enterprise held
  // yet. The check runs under lock_, but AdoptEnterprise is called after release because it takes
  // lock_ itself.
  if (AddsMe(*traffic) && traffic->room_id != 0) {
    talk_base::ScopedCriticalLock guard(lock_);
    adopt = enterprise_id_ == 0;
  }
  if (adopt) AdoptEnterprise(traffic->room_id);
  PostUi(ui_event::kEnterpriseAddTraffic, RecordWithBody(body));
}

void EnterpriseService::OnMemberEntered(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  const std::uint64_t user = in.U64();
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // Returning inside the guard skips the record, the user request and the UI event for a zero or
    // foreign enterprise id and for the own user.
    if (id == 0 || id != enterprise_id_ || user == MyId()) return;
    EnterpriseMemberRecord member;
    member.set_company_id(id);
    // A new member starts in the hall department, with no check for an existing record of the same
    // user.
    member.set_dept_id(own_.hall_dept_id());
    member.set_user_id(user);
    members_.push_back(member);
  }
  RequestUser(user, true);
  PostUi(ui_event::kEnterpriseMemberJoined, RecordWithBody(body));
}

void EnterpriseService::OnMemberRemoved(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群删除成员");
  packet::PacketReader in(body);
  in.Skip(8);
  const std::uint64_t member = in.U64();
  if (in.Failed()) return;
  const bool me = member == MyId();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // For the own user the whole enterprise state is dropped. For anyone else every member record
    // with that id is erased, and the id leaves the enterprise manager list and every department's
    // manager list.
    if (me) {
      LeaveEnterpriseLocked();
    } else {
      members_.erase(std::remove_if(members_.begin(), members_.end(),
                                    [&](const EnterpriseMemberRecord& m) { return m.user_id() == member; }),
                     members_.end());
      EnterpriseManagers(own_).Remove(member);
      for (auto& d : depts_) DeptManagers(d).Remove(member);
    }
  }
  // The left event comes before the member-removed event, which is posted in both cases.
  if (me) {
    EmitConversationGone(kKind, kWholeEnterprise);
    PostUi(ui_event::kEnterpriseLeft);
  }
  PostUi(ui_event::kEnterpriseMemberRemoved, RecordWithBody(body));
}

void EnterpriseService::OnMemberChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群成员信息更新");
  packet::PacketReader in(body);
  // The layout is the one ReqUpdataMemberInfo writes: enterprise id (skipped), department, user,
  // post, mail, name, mobile. The department is overwritten along with the text fields.
  in.Skip(8);
  const std::uint64_t dept = in.U64();
  const std::uint64_t user = in.U64();
  const std::string post = in.FixedText(EnterpriseMemberRecord::kUserPostWidth);
  const std::string mail = in.FixedText(EnterpriseMemberRecord::kUserMailWidth);
  const std::string name = in.FixedText(EnterpriseMemberRecord::kNoteNameWidth);
  const std::string mobile = in.FixedText(EnterpriseMemberRecord::kUserMobileWidth);
  if (!in.Done()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (EnterpriseMemberRecord* m = FindMemberLocked(user)) {
      m->set_dept_id(dept);
      m->set_user_post(post);
      m->set_user_mail(mail);
      m->set_note_name(name);
      m->set_user_mobile(mobile);
    }
  }
  TakeKept(header.sequence, kUpdateMember, 204);
  PostUi(ui_event::kEnterpriseMemberChanged, RecordWithBody(body));
}

void EnterpriseService::OnMemberMoved(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群成员信息更新");
  packet::PacketReader in(body);
  // The layout is the one ReqMemberMoveDept writes: enterprise id (skipped), old department, new
  // department, member. The member also loses any manager place in the old department.
  in.Skip(8);
  const std::uint64_t old_dept = in.U64();
  const std::uint64_t new_dept = in.U64();
  const std::uint64_t member = in.U64();
  if (!in.Done()) return;
  bool gone = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (EnterpriseDeptRecord* dept = FindDeptLocked(old_dept)) DeptManagers(*dept).Remove(member);
    if (EnterpriseMemberRecord* m = FindMemberLocked(member)) m->set_dept_id(new_dept);
    // The old department's conversation ends only for the own user who is neither creator nor
    // enterprise manager; such a user moved from 5 to 9 gets department 5's conversation-gone
    // event.
    gone = member == MyId() && own_.create_user_id() != member && !IsManagerLocked(member);
  }
  if (gone) EmitConversationGone(kKind, old_dept);
  PostUi(ui_event::kEnterpriseMemberMoved, RecordWithBody(body));
}

void EnterpriseService::OnUserEnterpriseInfo(std::span<const std::uint8_t> body) {
  // A user id, then the company body in the own record's layout.
  if (body.size() != 8 + kEnterpriseInfoRecordSize - packet::kPacketHeaderSize) return;
  const auto record = RecordFromBody<EnterpriseInfoRecord>(body.subspan(8));
  // Any other size was dropped above without a UI event. A zero company id is not stored but is
  // still posted, and own_ is never touched here.
  if (record && record->company_id() != 0) {
    talk_base::ScopedCriticalLock guard(lock_);
    enterprises_[record->company_id()] = *record;
  }
  PostUi(ui_event::kUserEnterpriseInfo, RecordWithBody(body));
}

void EnterpriseService::OnCompanyCard(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  const auto card = RecordFromBody<CompanyCardRecord>(body);
  if (!card) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // One card per user: a newer card replaces the stored one.
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const CompanyCardRecord& c) { return c.user_id() == card->user_id(); });
    if (it == cards_.end()) {
      cards_.push_back(*card);
    } else {
      *it = *card;
    }
    // A known member's post, mail, mobile and note name are refreshed from the card, each cut to
    // the member field's width.
    if (EnterpriseMemberRecord* m = FindMemberLocked(card->user_id())) {
      m->set_user_post(card->TextAt(CompanyCardRecord::kPost, EnterpriseMemberRecord::kUserPostWidth));
      m->set_user_mail(card->TextAt(CompanyCardRecord::kMail, EnterpriseMemberRecord::kUserMailWidth));
      m->set_user_mobile(card->TextAt(CompanyCardRecord::kMobile, EnterpriseMemberRecord::kUserMobileWidth));
      m->set_note_name(card->TextAt(CompanyCardRecord::kName, EnterpriseMemberRecord::kNoteNameWidth));
    }
  }
  TakeKept(header.sequence, kCard, 28);
  PostUi(ui_event::kCompanyCard, card->bytes());
}

void EnterpriseService::OnBroadcast(std::span<const std::uint8_t> body) {
  auto record = RecordFromBody<BroadcastNoticeRecord>(body);
  if (!record) return;
  // The notice's own time becomes its send time, by which the store sorts.
  record->set_send_time(static_cast<std::int64_t>(record->notice_time()));
  std::uint32_t notice_id = 0;
  // The id is set only when the store exists and its insert returns 1; otherwise the record keeps
  // the id it arrived with.
  if (store_ != nullptr && store_->InsertEnterpriseBroadCast(*record, &notice_id) == 1) record->set_notice_id(notice_id);
  PostUi(ui_event::kBroadcastReceived, record->bytes());
}

void EnterpriseService::OnBroadcastAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t time = in.U64();
  if (in.Failed()) return;
  // The ack carries the server's time. The kept broadcast sent under this sequence is taken back,
  // and nothing is posted when it is missing or does not parse.
  auto kept = TakeKept(header.sequence, kBroadcast, kSentBroadcastHeadSize, true);
  if (!kept) return;
  auto sent = ParseSentBroadcast(*kept);
  if (!sent) return;
  // The saved and posted copy uses the server's time as its send time and, when the store save
  // returns 1, the new notice id.
  sent->notice.set_send_time(static_cast<std::int64_t>(time));
  std::uint32_t notice_id = 0;
  if (store_ != nullptr && store_->SaveEnterpriseBroadCast(*sent, &notice_id) == 1) sent->notice.set_notice_id(notice_id);
  const auto whole = BuildSentBroadcast(*sent);
  PostUi(ui_event::kBroadcastSent, whole);
}
