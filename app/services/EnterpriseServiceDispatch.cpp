// The enterprise server's packets: one handler per answer or notice.
#include "app/services/EnterpriseService.h"

#include <algorithm>

#include "app/services/OvServer.h"
#include "app/services/ServiceStores.h"
#include "app/services/table_helpers.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "client/text_piece.h"
#include "talk_base/helpers.h"
#include "talk_base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {

constexpr std::uint32_t kProfileFlag = 1509020;
constexpr std::uint32_t kPayChanged = 502720;
constexpr std::uint32_t kReloginAnswer = 5001030;
constexpr std::uint32_t kLoginAnswer = 5001040;
constexpr std::uint32_t kInfoAnswer = 5002020;
constexpr std::uint32_t kDepartments = 5003020;
constexpr std::uint32_t kMembers = 5004020;
constexpr std::uint32_t kCreated = 5005020;
constexpr std::uint32_t kDeptAdded = 5006020;
constexpr std::uint32_t kUpdateInfo = 5007010;
constexpr std::uint32_t kInfoChanged = 5007020;
constexpr std::uint32_t kUpdateRank = 5007030;
constexpr std::uint32_t kManagerChanged = 5007040;
constexpr std::uint32_t kRemoved = 5008020;
constexpr std::uint32_t kDeptChanged = 5009020;
constexpr std::uint32_t kDeptRemoved = 5010020;
constexpr std::uint32_t kText = 5012010;
constexpr std::uint32_t kAdd = 5014010;
constexpr std::uint32_t kMemberEntered = 5014020;
constexpr std::uint32_t kMemberRemoved = 5015020;
constexpr std::uint32_t kUpdateMember = 5016010;
constexpr std::uint32_t kMemberChanged = 5016020;
constexpr std::uint32_t kDeptRights = 5017010;
constexpr std::uint32_t kDeptRightsChanged = 5017020;
constexpr std::uint32_t kMemberMoved = 5018020;
constexpr std::uint32_t kExists = 5019020;
constexpr std::uint32_t kUserInfoAnswer = 5021020;
constexpr std::uint32_t kUserInfoNone = 5021030;
constexpr std::uint32_t kBroadcast = 5022010;
constexpr std::uint32_t kBroadcastIn = 5022020;
constexpr std::uint32_t kBroadcastAck = 5022030;
constexpr std::uint32_t kCard = 5023010;
constexpr std::uint32_t kCardAnswer = 5023020;
constexpr std::uint32_t kSearchAnswer = 5024020;
constexpr std::uint32_t kPayAnswer = 5026020;
constexpr std::uint32_t kPictureNote = 7004302;
constexpr std::uint32_t kStatusNotice = 1009050;

// Profile flags land at byte 1059 + index of the own record; indexes 21 to 36 would
// land on the hall and top department ids.
constexpr std::size_t kFlagBase = 1059;
constexpr std::uint32_t kFlagMax = 100;
constexpr std::uint32_t kFirstGuardedFlag = EnterpriseInfoRecord::kHallDeptId - kFlagBase;
constexpr std::uint32_t kLastGuardedFlag = EnterpriseInfoRecord::kTopDeptId + 8 - 1 - kFlagBase;
constexpr std::size_t kTopDeptNameEnd = 98;  // the top department's copy of the company name ends here

// The kept requests whose +20 field is the id a refusal with reason 23 names.
constexpr std::uint32_t kKeptWithId[] = {kUpdateInfo, kUpdateRank, kAdd, kUpdateMember, kDeptRights, kBroadcast, kCard};

void ClearDeptManager(EnterpriseDeptRecord& dept, std::uint64_t user) {
  for (std::size_t slot = 0; slot < kDeptManagerSlots; ++slot) {
    if (dept.dept_manager(slot) == user) dept.set_dept_manager(slot, 0);
  }
}

}  // namespace

void EnterpriseService::OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  switch (header.command) {
    case packet::kErrorAckCommand: HandleErrorAck(header, body); break;
    case kStatusNotice: OnStatusNotice(body); break;
    case kProfileFlag: OnProfileFlag(body); break;
    case kPayChanged: OnPayChanged(body); break;
    case kReloginAnswer:
      talk_base::DebugPrint("服务(4)企业群服务重连成功\r\n");
      MarkLoggedIn();
      EmitLoginValue();
      break;
    case kLoginAnswer: OnLoginAnswer(body); break;
    case kInfoAnswer: OnEnterpriseRecord(body); break;
    case kDepartments: OnDepartments(body); break;
    case kMembers: OnMembers(body); break;
    case kCreated: OnEnterpriseCreated(body); break;
    case kDeptAdded: OnDeptAdded(body); break;
    case kInfoChanged: OnEnterpriseChanged(header, body); break;
    case kManagerChanged: OnManagerChange(header, body); break;
    case kRemoved: OnEnterpriseRemoved(body); break;
    case kDeptChanged: OnDeptChanged(body); break;
    case kDeptRemoved: OnDeptRemoved(body); break;
    case kText: OnTextPacket(body); break;
    case kAdd: OnAddTraffic(body); break;
    case kMemberEntered: OnMemberEntered(body); break;
    case kMemberRemoved: OnMemberRemoved(body); break;
    case kMemberChanged: OnMemberChanged(header, body); break;
    case kDeptRightsChanged: OnDeptManagerChange(header, body); break;
    case kMemberMoved: OnMemberMoved(body); break;
    case kExists: PostUi(ui_event::kEnterpriseExists, RecordWithBody(body)); break;
    case kUserInfoAnswer: OnUserEnterpriseInfo(body); break;
    case kUserInfoNone: PostUi(ui_event::kUserEnterpriseInfoNone, RecordWithBody(body)); break;
    case kBroadcastIn: OnBroadcast(body); break;
    case kBroadcastAck: OnBroadcastAck(header, body); break;
    case kCardAnswer: OnCompanyCard(header, body); break;
    case kSearchAnswer: PostUi(ui_event::kEnterpriseSearchResult, RecordWithBody(body)); break;
    case kPayAnswer: OnPayInfo(body); break;
    case kPictureNote: OnPictureNotePacket(body); break;
    default: break;  // 1506020, 1510050, acknowledgements, heart beats: the body is already read
  }
}

void EnterpriseService::HandleErrorAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  const auto ack = packet::ParseErrorAck(body);
  if (!ack) return;
  talk_base::DebugPrint("EnterpriseService : ERROR_ACK_ID: type(%d) reason(%d)\r\n", static_cast<int>(ack->type),
                        static_cast<int>(ack->reason));
  switch (ack->reason) {
    case 23: {
      auto kept = connection_->FindPending(header.sequence);
      if (!kept) break;
      const auto command = packet::ReadPacketHeader(*kept);
      const bool known = command && std::find(std::begin(kKeptWithId), std::end(kKeptWithId), command->command) !=
                                        std::end(kKeptWithId);
      if (known && kept->size() >= packet::kPacketHeaderSize + 8) {
        PostUi(ui_event::kRefusedForUser, std::span(*kept).subspan(packet::kPacketHeaderSize, 8));
      }
      break;
    }
    case 35: PostUi(ui_event::kRefused35); break;
    case 82:
      if (auto kept = TakeKept(header.sequence, kCard, 28)) {
        CompanyCardRecord card;
        card.set_user_id(BodyReader(*kept).U64());
        PostUi(ui_event::kCompanyCard, card.bytes());
      }
      break;
    case 85:
      if (auto kept = TakeKept(header.sequence, kAdd, 176)) PostUi(ui_event::kEnterpriseRefused85, *kept);
      break;
    case 18:
    case 91:
    case 92:
    case 93:
    case 94:
    case 98:
    case 99:
    case 100:
    case 103: PostUi(ui_event::kEnterpriseRefused, RecordWithBody(body)); break;
    default: break;
  }
}

void EnterpriseService::OnLoginAnswer(std::span<const std::uint8_t> body) {
  const auto answer = ParseEnterpriseLoginAnswer(body);
  if (!answer) return;
  talk_base::DebugPrint("服务(4)企业群服务登陆成功\r\n");
  MarkLoggedIn();
  const std::uint64_t id = answer->company_id;
  if (id == 0) {
    {
      talk_base::ScopedCriticalLock guard(lock_);
      if (own_.company_id() != 0) enterprises_[own_.company_id()] = own_;
      has_enterprise_ = false;
      enterprise_id_ = 0;
      last_login_ = *answer;
    }
    if (store_ != nullptr) store_->DelEnterpriseAllBroadCast();
    EmitLoginValue();
    return;
  }
  bool want_record = false, want_depts = false, want_members = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    has_enterprise_ = true;
    enterprise_id_ = id;
    const EnterpriseLoginAnswer& saved = last_login_;
    const bool same = id == saved.company_id;
    if (!(answer->info_stamp != 0 && answer->info_stamp == saved.info_stamp && same && id == own_.company_id())) {
      own_ = EnterpriseInfoRecord();
      want_record = true;
    }
    // The saved lists are trusted only when they hold something of this enterprise.
    depts_loaded_ = answer->dept_stamp != 0 && answer->dept_stamp == saved.dept_stamp && same && !depts_.empty() &&
                    depts_.front().company_id() == id;
    if (!depts_loaded_) {
      depts_.clear();
      want_depts = true;
    }
    members_loaded_ = answer->member_stamp != 0 && answer->member_stamp == saved.member_stamp && same &&
                      !members_.empty() && members_.front().company_id() == id;
    if (!members_loaded_) {
      members_.clear();
      want_members = true;
    }
    pay_loaded_ = false;
    last_login_ = *answer;
  }
  if (want_record) {
    ReqInquiryEnterpriseInfo(id);
  } else {
    ReqEnterprisePayInfo();
  }
  if (want_depts) ReqDepartments();
  if (want_members) ReqMembers();
  OnLoginDone();
}

void EnterpriseService::RenameTopDeptLocked() {
  if (EnterpriseDeptRecord* top = FindDeptLocked(own_.top_dept_id())) {
    top->set_dept_name(own_.company_name());
    top->mutable_bytes()[kTopDeptNameEnd] = 0;
  }
}

void EnterpriseService::OnLoginDone() {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (!pay_loaded_ || !depts_loaded_ || !members_loaded_) return;
    RenameTopDeptLocked();
  }
  EmitLoginValue();
}

void EnterpriseService::OnProfileFlag(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t user = in.U64();
  const std::uint32_t index = in.U32();
  const std::uint8_t value = in.U8();
  if (!in.Done()) return;
  if (user == MyId() && index >= 1 && index <= kFlagMax) {
    if (index >= kFirstGuardedFlag && index <= kLastGuardedFlag) {
      LOG(LS_WARNING) << "EnterpriseService: flag " << index << " refused: it would overwrite the department ids";
    } else {
      talk_base::ScopedCriticalLock guard(lock_);
      own_.mutable_bytes()[kFlagBase + index] = value;
    }
  }
  PostUi(ui_event::kUserFlag, RecordWithBody(body));
}

void EnterpriseService::OnPayChanged(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  in.Skip(8);
  const std::uint32_t limit = in.U32();
  const std::uint64_t pay_time = in.U64();
  if (!in.Done()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    pay_.member_limit = limit;
    pay_.pay_time = pay_time;
  }
  PostUi(ui_event::kEnterprisePayChanged);
}

void EnterpriseService::OnPayInfo(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  PayInfo pay;
  pay.member_limit = in.U32();
  pay.default_size = in.U32();
  pay.pay_time = in.U64();
  pay.current_time = in.U64();
  if (!in.Done()) return;
  LOG(LS_VERBOSE) << "企业群ID : " << id << ", 企业人数上限:  " << pay.member_limit;
  bool first = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    pay_ = pay;
    first = !pay_loaded_;
    pay_loaded_ = true;
  }
  PostUi(ui_event::kEnterprisePayInfo);
  if (first) OnLoginDone();
}

void EnterpriseService::OnEnterpriseRecord(std::span<const std::uint8_t> body) {
  const auto record = RecordFromBody<EnterpriseInfoRecord>(body);
  if (!record) return;
  const std::uint64_t id = record->company_id();
  LOG(LS_VERBOSE) << "企业群ID : " << id;
  if (store_ != nullptr) store_->InsertEnterpriseBasicInfo(*record);
  bool own = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    enterprises_[id] = *record;
    // Another enterprise asked about by the user never replaces the own record.
    if (id != 0 && id == enterprise_id_) {
      own_ = *record;
      own = true;
    }
  }
  if (own) ReqEnterprisePayInfo();
  PostUi(ui_event::kEnterpriseInfo, record->bytes());
}

void EnterpriseService::OnDepartments(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint32_t count = table::BoundCount(in.U32(), in, kEnterpriseDeptRecordSize);
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    dept_count_ = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto dept = RecordFromBytes<EnterpriseDeptRecord>(in.Bytes(kEnterpriseDeptRecordSize));
      if (!dept) break;
      if (dept->dept_manager(1) == dept->dept_manager(0)) dept->set_dept_manager(1, 0);
      depts_.push_back(*dept);
    }
    depts_loaded_ = true;
  }
  OnLoginDone();
}

void EnterpriseService::OnMembers(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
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
  for (const std::uint64_t user : users) RequestUser(user, true);
  OnLoginDone();
}

void EnterpriseService::AdoptEnterprise(std::uint64_t enterprise_id) {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    enterprise_id_ = enterprise_id;
    has_enterprise_ = true;
    last_login_.company_id = enterprise_id;
    depts_.clear();
    members_.clear();
  }
  ReqInquiryEnterpriseInfo(enterprise_id);
  ReqDepartments();
  ReqMembers();
  ReqEnterprisePayInfo();
}

void EnterpriseService::OnEnterpriseCreated(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  if (in.Failed() || id == 0) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    enterprise_id_ = id;
  }
  PostUi(ui_event::kEnterpriseCreated, RecordWithBody(body));
  AdoptEnterprise(id);
}

void EnterpriseService::OnDeptAdded(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知增加部门");
  packet::PacketReader in(body);
  EnterpriseDeptRecord dept;
  dept.set_company_id(in.U64());
  dept.set_dept_id(in.U64());
  dept.set_parent_dept_id(in.U64());
  dept.set_create_user_id(in.U64());
  dept.set_dept_name(in.FixedText(EnterpriseDeptRecord::kDeptNameWidth));
  dept.set_dept_tel(in.FixedText(EnterpriseDeptRecord::kDeptTelWidth));
  dept.set_sequency(static_cast<std::int32_t>(in.U32()));
  dept.set_level(static_cast<std::int32_t>(in.U32()));
  dept.set_create_time(static_cast<std::int64_t>(in.U64()));
  if (!in.Done()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    depts_.push_back(dept);
  }
  PostUi(ui_event::kDeptAdded, RecordWithBody(body));
}

void EnterpriseService::OnEnterpriseChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  using R = EnterpriseInfoRecord;
  const auto changed = RecordFromBody<PackedRecord<1076>>(body);
  if (!changed) return;
  const std::uint64_t id = changed->U64At(20);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (id == enterprise_id_ && id != 0) {
      own_.set_company_name(changed->TextAt(28, R::kCompanyNameWidth));
      own_.set_company_tel(changed->TextAt(88, R::kCompanyTelWidth));
      own_.set_company_fax(changed->TextAt(118, R::kCompanyFaxWidth));
      own_.set_company_address(changed->TextAt(148, R::kCompanyAddressWidth));
      own_.set_company_description(changed->TextAt(298, R::kCompanyDescriptionWidth));
      own_.set_company_industry(static_cast<std::int32_t>(changed->U32At(598)));
      own_.set_company_url(changed->TextAt(602, R::kCompanyUrlWidth));
      own_.set_company_logo(changed->TextAt(752, R::kCompanyLogoWidth));
      RenameTopDeptLocked();
    }
  }
  TakeKept(header.sequence, kUpdateInfo, 1076);
  PostUi(ui_event::kEnterpriseInfoChanged, changed->bytes());
}

void EnterpriseService::OnManagerChange(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t user = in.U64();
  in.Skip(8);
  const std::uint32_t operation = in.U32();
  if (!in.Done()) return;
  const bool me = user == MyId();
  std::vector<std::uint64_t> gone;
  bool drop_filter = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (operation == 1) {
      for (std::size_t slot = 0; slot < kEnterpriseManagerSlots; ++slot) {
        if (own_.manager(slot) == 0) {
          own_.set_manager(slot, user);
          break;
        }
      }
    } else if (operation == 2) {
      for (std::size_t slot = 0; slot < kEnterpriseManagerSlots; ++slot) {
        if (own_.manager(slot) == user) own_.set_manager(slot, 0);
      }
      if (me) {
        recv_depts_.clear();
        drop_filter = true;
        const EnterpriseMemberRecord* own_member = FindMemberLocked(user);
        const std::uint64_t own_dept = own_member != nullptr ? own_member->dept_id() : 0;
        for (const auto& d : depts_) {
          if (d.dept_id() != own_dept) gone.push_back(d.dept_id());
        }
      }
    }
  }
  if (drop_filter && store_ != nullptr) store_->DeleteEnterpriseMsgFilter();
  for (const std::uint64_t dept : gone) EmitConversationGone(kKind, dept);
  TakeKept(header.sequence, kUpdateRank, 40);
  PostUi(ui_event::kEnterpriseManagerChanged, RecordWithBody(body));
}

void EnterpriseService::LeaveEnterpriseLocked() {
  if (own_.company_id() != 0) enterprises_[own_.company_id()] = own_;
  enterprise_id_ = 0;
  has_enterprise_ = false;
  own_ = EnterpriseInfoRecord();
  depts_.clear();
  members_.clear();
  pay_loaded_ = depts_loaded_ = members_loaded_ = false;
}

void EnterpriseService::OnEnterpriseRemoved(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知解散企业群");
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  if (in.Failed()) return;
  bool own = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (id != 0 && id == enterprise_id_) {
      LeaveEnterpriseLocked();
      own = true;
    }
  }
  if (own) EmitConversationGone(kKind, kWholeEnterprise);
  PostUi(ui_event::kEnterpriseRemoved, RecordWithBody(body));
}

void EnterpriseService::OnDeptChanged(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知更新部门信息");
  packet::PacketReader in(body);
  in.Skip(8);
  const std::uint64_t dept_id = in.U64();
  const std::uint64_t parent = in.U64();
  const std::string name = in.FixedText(EnterpriseDeptRecord::kDeptNameWidth);
  const std::string tel = in.FixedText(EnterpriseDeptRecord::kDeptTelWidth);
  const std::string announcement = in.FixedText(EnterpriseDeptRecord::kAnnouncementWidth);
  const std::uint32_t sequency = in.U32();
  const std::uint32_t level = in.U32();
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (EnterpriseDeptRecord* dept = FindDeptLocked(dept_id)) {
      dept->set_dept_name(name);
      dept->set_dept_tel(tel);
      dept->set_announcement(announcement);
      dept->set_parent_dept_id(parent);
      dept->set_sequency(static_cast<std::int32_t>(sequency));
      dept->set_level(static_cast<std::int32_t>(level));
    }
  }
  PostUi(ui_event::kDeptChanged, RecordWithBody(body));
}

void EnterpriseService::OnDeptRemoved(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知删除部门");
  packet::PacketReader in(body);
  in.Skip(8);
  const std::uint64_t dept_id = in.U64();
  if (in.Failed()) return;
  bool removed = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    const std::uint64_t hall = own_.hall_dept_id();
    if (dept_id != hall && dept_id != own_.top_dept_id()) {
      for (auto& m : members_) {
        if (m.dept_id() == dept_id) m.set_dept_id(hall);
      }
      depts_.erase(std::remove_if(depts_.begin(), depts_.end(),
                                  [&](const EnterpriseDeptRecord& d) { return d.dept_id() == dept_id; }),
                   depts_.end());
      removed = true;
    }
  }
  if (removed) EmitConversationGone(kKind, dept_id);
  PostUi(ui_event::kDeptRemoved, RecordWithBody(body));
}

void EnterpriseService::OnTextPacket(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  Piece piece;
  piece.fields.kind = kKind;
  piece.fields.first_id = in.U64();
  piece.fields.second_id = in.U64();
  piece.fields.third_id = in.U64();
  piece.fields.record_id = -1;
  const std::uint32_t low = in.U32();
  const std::uint32_t high = in.U32();
  piece.fields.date = (static_cast<std::uint64_t>(high) << 32) | low;
  piece.fields.message_type = static_cast<std::int32_t>(in.U32());
  piece.word = in.U32();
  piece.text = in.FixedText(text_piece::kPieceBytes);
  if (in.Failed()) return;
  OnTextPiece(piece, "recv enterprise message=", "Enterprise message receive:");
}

void EnterpriseService::OnAddTraffic(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  const std::uint64_t subject = in.U64();
  in.Skip(8);
  const std::uint32_t type = in.U32();
  if (in.Failed()) return;
  bool adopt = false;
  if ((type == 2 || type == 5) && subject == MyId() && id != 0) {
    talk_base::ScopedCriticalLock guard(lock_);
    adopt = enterprise_id_ == 0;
  }
  if (adopt) AdoptEnterprise(id);
  PostUi(ui_event::kEnterpriseAddTraffic, RecordWithBody(body));
}

void EnterpriseService::OnMemberEntered(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t id = in.U64();
  const std::uint64_t user = in.U64();
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (id == 0 || id != enterprise_id_ || user == MyId()) return;
    EnterpriseMemberRecord member;
    member.set_company_id(id);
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
    if (me) {
      LeaveEnterpriseLocked();
    } else {
      members_.erase(std::remove_if(members_.begin(), members_.end(),
                                    [&](const EnterpriseMemberRecord& m) { return m.user_id() == member; }),
                     members_.end());
      for (std::size_t slot = 0; slot < kEnterpriseManagerSlots; ++slot) {
        if (own_.manager(slot) == member) own_.set_manager(slot, 0);
      }
      for (auto& d : depts_) ClearDeptManager(d, member);
    }
  }
  if (me) {
    EmitConversationGone(kKind, kWholeEnterprise);
    PostUi(ui_event::kEnterpriseLeft);
  }
  PostUi(ui_event::kEnterpriseMemberRemoved, RecordWithBody(body));
}

void EnterpriseService::OnMemberChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群成员信息更新");
  packet::PacketReader in(body);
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

void EnterpriseService::OnDeptManagerChange(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群更改权限");
  packet::PacketReader in(body);
  const std::uint64_t dept_id = in.U64();
  const std::uint64_t user = in.U64();
  const std::uint32_t operation = in.U32();
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (EnterpriseDeptRecord* dept = FindDeptLocked(dept_id)) {
      if (operation == 1) {
        for (std::size_t slot = 0; slot < kDeptManagerSlots; ++slot) {
          if (dept->dept_manager(slot) == 0) {
            dept->set_dept_manager(slot, user);
            break;
          }
        }
      } else if (operation == 2) {
        ClearDeptManager(*dept, user);
      }
    }
  }
  TakeKept(header.sequence, kDeptRights, 48);
  PostUi(ui_event::kDeptManagerChanged, RecordWithBody(body));
}

void EnterpriseService::OnMemberMoved(std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群成员信息更新");
  packet::PacketReader in(body);
  in.Skip(8);
  const std::uint64_t old_dept = in.U64();
  const std::uint64_t new_dept = in.U64();
  const std::uint64_t member = in.U64();
  if (!in.Done()) return;
  bool gone = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (EnterpriseDeptRecord* dept = FindDeptLocked(old_dept)) ClearDeptManager(*dept, member);
    if (EnterpriseMemberRecord* m = FindMemberLocked(member)) m->set_dept_id(new_dept);
    gone = member == MyId() && own_.create_user_id() != member && !IsManagerLocked(member);
  }
  if (gone) EmitConversationGone(kKind, old_dept);
  PostUi(ui_event::kEnterpriseMemberMoved, RecordWithBody(body));
}

void EnterpriseService::OnUserEnterpriseInfo(std::span<const std::uint8_t> body) {
  // A user id, then the company body in the own record's layout.
  if (body.size() != 8 + kEnterpriseInfoRecordSize - packet::kPacketHeaderSize) return;
  const auto record = RecordFromBody<EnterpriseInfoRecord>(body.subspan(8));
  if (record && record->company_id() != 0) {
    talk_base::ScopedCriticalLock guard(lock_);
    enterprises_[record->company_id()] = *record;
  }
  PostUi(ui_event::kUserEnterpriseInfo, RecordWithBody(body));
}

void EnterpriseService::OnBroadcast(std::span<const std::uint8_t> body) {
  auto record = RecordFromBody<BroadcastNoticeRecord>(body);
  if (!record) return;
  // The notice's own time becomes its send time, by which the store sorts.
  record->set_send_time(static_cast<std::int64_t>(record->notice_time()));
  std::uint32_t notice_id = 0;
  if (store_ != nullptr && store_->InsertEnterpriseBroadCast(*record, &notice_id) == 1) record->set_notice_id(notice_id);
  PostUi(ui_event::kBroadcastReceived, record->bytes());
}

void EnterpriseService::OnBroadcastAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t time = in.U64();
  if (in.Failed()) return;
  auto kept = TakeKept(header.sequence, kBroadcast, kSentBroadcastHeadSize, true);
  if (!kept) return;
  auto sent = ParseSentBroadcast(*kept);
  if (!sent) return;
  sent->notice.set_send_time(static_cast<std::int64_t>(time));
  std::uint32_t notice_id = 0;
  if (store_ != nullptr && store_->SaveEnterpriseBroadCast(*sent, &notice_id) == 1) sent->notice.set_notice_id(notice_id);
  const auto whole = BuildSentBroadcast(*sent);
  PostUi(ui_event::kBroadcastSent, whole);
}

void EnterpriseService::OnCompanyCard(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  const auto card = RecordFromBody<CompanyCardRecord>(body);
  if (!card) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const CompanyCardRecord& c) { return c.user_id() == card->user_id(); });
    if (it == cards_.end()) {
      cards_.push_back(*card);
    } else {
      *it = *card;
    }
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

void EnterpriseService::OnPictureNotePacket(std::span<const std::uint8_t> body) {
  OnPictureNoteBody(body, 16);
}
