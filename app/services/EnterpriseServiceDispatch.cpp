// The enterprise server's packets: the dispatcher and its refusals, the login answer, the
// own profile flags, the pay records and chat. The company and its departments, and the
// members, cards and broadcasts, have files of their own.
#include "app/services/EnterpriseService.h"

#include <algorithm>

#include "app/services/OvServer.h"
#include "app/services/ServiceStores.h"
#include "app/services/enterprise_commands.h"
#include "app/services/table_helpers.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "client/text_piece.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

using namespace enterprise_cmd;

namespace {


// Profile flags land at byte 1059 + index of the own record; indexes 21 to 36 would
// land on the hall and top department ids.
constexpr std::size_t kFlagBase = 1059;
// Largest index stored; with the base of 1059 the highest byte a flag can write is 1159.
constexpr std::uint32_t kFlagMax = 100;
// First and last indexes whose byte would fall inside the department ids; the + 8 - 1 makes the
// range end on the last byte of the eight-byte top department id, so both ids stay whole.
constexpr std::uint32_t kFirstGuardedFlag = EnterpriseInfoRecord::kHallDeptId - kFlagBase;
constexpr std::uint32_t kLastGuardedFlag = EnterpriseInfoRecord::kTopDeptId + 8 - 1 - kFlagBase;

// The kept requests whose +20 field is the id a refusal with reason 23 names.
constexpr std::uint32_t kKeptWithId[] = {kUpdateInfo, kUpdateRank, kAdd, kUpdateMember, kDeptRights, kBroadcast, kCard};

// A refused card request still shows a card: an empty one with the asked user's id.
std::vector<std::uint8_t> EmptyCardOf(std::span<const std::uint8_t> kept) {
  CompanyCardRecord card;
  // The kept request body starts with the asked user's id; only that field is set, the rest of the
  // card keeps its defaults.
  card.set_user_id(BodyReader(kept).U64());
  return {card.bytes().begin(), card.bytes().end()};
}

using enum ServiceLink::RefusalCarries;
// Handed to HandleErrorAck with every error acknowledgement: each entry pairs a refusal reason
// with the UI event it becomes and what goes with it, from a bare acknowledgement to the kept
// request, its id, or a shaped record such as EmptyCardOf's card.
constexpr ServiceLink::Refusal kRefusals[] = {
    {23, ui_event::kRefusedForUser, kKeptId, 0, 0, kKeptWithId},
    {35, ui_event::kRefused35},
    {82, ui_event::kCompanyCard, kShaped, kCard, 28, {}, EmptyCardOf},
    {85, ui_event::kEnterpriseRefused85, kKept, kAdd, 176},
    {18, ui_event::kEnterpriseRefused, kAck},
    {91, ui_event::kEnterpriseRefused, kAck},
    {92, ui_event::kEnterpriseRefused, kAck},
    {93, ui_event::kEnterpriseRefused, kAck},
    {94, ui_event::kEnterpriseRefused, kAck},
    {98, ui_event::kEnterpriseRefused, kAck},
    {99, ui_event::kEnterpriseRefused, kAck},
    {100, ui_event::kEnterpriseRefused, kAck},
    {103, ui_event::kEnterpriseRefused, kAck},
};

}  // namespace

// Each server packet of this service is routed by its command alone; handlers that need other
// header fields get the header as well.
void EnterpriseService::OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  switch (header.command) {
    case packet::kErrorAckCommand: HandleErrorAck(header, body, kRefusals); break;
    case kStatusNotice: OnStatusNotice(body); break;
    case kProfileFlag: OnProfileFlag(body); break;
    case kPayChanged: OnPayChanged(body); break;
    // A relogin answer is not checked against saved stamps: the service is marked logged in and
    // the login value posted at once, with nothing fetched again.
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
    // These answers are not parsed here; the body goes to the UI wrapped as a record.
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

// Compares the answer's stamps with the last saved answer to decide what to fetch again. Example:
// saved dept_stamp 7, answer dept_stamp 7, same company, and depts_ headed by a record of that
// company keeps the departments; a stamp of 0 in the answer, a different stamp, or another company
// clears and refetches them.
void EnterpriseService::OnLoginAnswer(std::span<const std::uint8_t> body) {
  const auto answer = ParseEnterpriseLoginAnswer(body);
  if (!answer) return;
  talk_base::DebugPrint("服务(4)企业群服务登陆成功\r\n");
  MarkLoggedIn();
  const std::uint64_t id = answer->company_id;
  // Company id 0 means no enterprise: the current record is kept in enterprises_ under its own id,
  // stored broadcasts are deleted, and the login value is posted without waiting for pay,
  // departments or members.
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
    // The own record survives only when the info stamp is non-zero and unchanged and own_ already
    // belongs to this company.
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
    // Pay is always treated as stale, so OnLoginDone cannot emit until OnPayInfo stores a new pay
    // record.
    pay_loaded_ = false;
    last_login_ = *answer;
  }
  // Requests go out after the lock is released; the want_ flags carry the decisions out of the
  // locked block. A fresh record request replaces the pay request here.
  if (want_record) {
    ReqInquiryEnterpriseInfo(id);
  } else {
    ReqEnterprisePayInfo();
  }
  if (want_depts) ReqDepartments();
  if (want_members) ReqMembers();
  // Emits only if pay and both lists are already loaded; otherwise OnPayInfo calls it again when
  // the pay record first arrives.
  OnLoginDone();
}

// The top department is renamed under the lock before the login value is posted.
void EnterpriseService::OnLoginDone() {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (!pay_loaded_ || !depts_loaded_ || !members_loaded_) return;
    RenameTopDeptLocked();
  }
  EmitLoginValue();
}

// A flag for the own user with index 1 to 100 sets byte 1059 + index of own_, e.g. index 5 sets
// byte 1064; other users' flags, out of range or guarded indexes are not stored, yet the UI still
// gets the packet.
void EnterpriseService::OnProfileFlag(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t user = in.U64();
  const std::uint32_t index = in.U32();
  const std::uint8_t value = in.U8();
  // A body the reader does not finish cleanly is dropped with no UI event.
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
    // Only the limit and pay time change; default_size and current_time keep the last pay answer's
    // values, and pay_loaded_ is left alone.
    talk_base::ScopedCriticalLock guard(lock_);
    pay_.member_limit = limit;
    pay_.pay_time = pay_time;
  }
  PostUi(ui_event::kEnterprisePayChanged);
}

// Replaces the whole pay record. Only the first pay answer after a login answer reset pay_loaded_
// calls OnLoginDone; later ones just post the UI event.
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
  // The date comes as two 32-bit halves, low first: low 0x10 and high 0x2 give 0x200000010.
  piece.fields.date = (static_cast<std::uint64_t>(high) << 32) | low;
  piece.fields.message_type = static_cast<std::int32_t>(in.U32());
  piece.word = in.U32();
  piece.text = in.FixedText(text_piece::kPieceBytes);
  // The piece is dropped if any field read failed.
  if (in.Failed()) return;
  OnTextPiece(piece, "recv enterprise message=", "Enterprise message receive:");
}

void EnterpriseService::OnPictureNotePacket(std::span<const std::uint8_t> body) {
  OnPictureNoteBody(body, 16);
}
