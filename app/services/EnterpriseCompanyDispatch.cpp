// The enterprise server's notices and answers about the company and its departments.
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

namespace {
constexpr std::size_t kTopDeptNameEnd = 98;  // the top department's copy of the company name ends here
}  // namespace

// Caller holds lock_. When own_'s top department is in depts_, its name becomes the company name
// and a zero goes at kTopDeptNameEnd in its raw bytes, so the name ends there whatever
// set_dept_name left; otherwise nothing changes.
void EnterpriseService::RenameTopDeptLocked() {
  if (EnterpriseDeptRecord* top = FindDeptLocked(own_.top_dept_id())) {
    top->set_dept_name(own_.company_name());
    top->mutable_bytes()[kTopDeptNameEnd] = 0;
  }
}

void EnterpriseService::OnEnterpriseRecord(std::span<const std::uint8_t> body) {
  // An unparsable body is dropped with no store write and no UI event. Each parsed record goes to
  // the store when there is one, and into enterprises_ by company id, replacing any earlier record
  // with that id.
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
  // The announced count passes through BoundCount with the record size before it drives the loop;
  // a failed read drops the packet.
  const std::uint32_t count = table::BoundCount(in.U32(), in, kEnterpriseDeptRecordSize);
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    dept_count_ = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      // A record that fails to parse ends the loop and keeps those before it. depts_ is appended
      // to and not cleared here; AdoptEnterprise and LeaveEnterpriseLocked clear it.
      auto dept = RecordFromBytes<EnterpriseDeptRecord>(in.Bytes(kEnterpriseDeptRecordSize));
      if (!dept) break;
      // A second manager equal to the first is cleared, so managers (7, 7) become (7, 0) and the
      // user is listed once.
      if (dept->dept_manager(1) == dept->dept_manager(0)) dept->set_dept_manager(1, 0);
      depts_.push_back(*dept);
    }
    depts_loaded_ = true;
  }
  OnLoginDone();
}

// enterprise_id_ is set first because the department, member and pay requests take their id from
// EnterpriseId(). The lists are emptied so the answers refill them, and the requests go out after
// the guard is released.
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
  // Fields are read in wire order and checked once, by in.Done() after the last one. Nothing is
  // stored or posted unless it holds, and a repeated id appends a second record.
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
  // The record has the size ReqUpdataEnterpriseInfo builds, and the offsets below follow the order
  // it writes: id, name, tel, fax, address, description, industry, url, logo.
  const auto changed = RecordFromBody<PackedRecord<1076>>(body);
  if (!changed) return;
  const std::uint64_t id = changed->U64At(20);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // A change to another enterprise touches no state, not even enterprises_, yet the kept request
    // is still taken and the UI still gets the record.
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
  // Body: user id, eight skipped bytes, operation. Nothing applies unless in.Done() holds after
  // the operation.
  in.Skip(8);
  const std::uint32_t operation = in.U32();
  if (!in.Done()) return;
  const bool me = user == MyId();
  std::vector<std::uint64_t> gone;
  bool drop_filter = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    EnterpriseManagers(own_).Apply(operation, user);
    if (operation == 2 && me) {  // no longer a manager: only the own department's messages stay
      recv_depts_.clear();
      drop_filter = true;
      const EnterpriseMemberRecord* own_member = FindMemberLocked(user);
      // With no own member record own_dept is 0, so every department with a nonzero id is
      // collected; the events are sent after the guard is released.
      const std::uint64_t own_dept = own_member != nullptr ? own_member->dept_id() : 0;
      for (const auto& d : depts_) {
        if (d.dept_id() != own_dept) gone.push_back(d.dept_id());
      }
    }
  }
  if (drop_filter && store_ != nullptr) store_->DeleteEnterpriseMsgFilter();
  for (const std::uint64_t dept : gone) EmitConversationGone(kKind, dept);
  TakeKept(header.sequence, kUpdateRank, 40);
  PostUi(ui_event::kEnterpriseManagerChanged, RecordWithBody(body));
}

// Caller holds lock_. own_ is copied into enterprises_ first so the former company stays known.
// The ids, lists and the three loaded flags are reset so a later adoption starts empty, while
// cards_, recv_depts_ and pay_ stay as they are.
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
    // Only the removal of the own enterprise clears state and ends the whole-enterprise
    // conversation; the UI event follows for any id that was read.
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
  // The layout is the one ReqUpdataDepartmentInfo writes: the eight bytes where it puts the
  // enterprise id are skipped, then come department, parent, name, tel, announcement, sequency and
  // level.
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
    // The hall and top departments are never removed locally. Otherwise members of the removed
    // department move to the hall (a member of 12 gets the hall id when 12 goes), every record
    // with that id is erased, and its conversation ends.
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

void EnterpriseService::OnDeptManagerChange(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  talk_base::DebugPrint("群服通知企业群更改权限");
  packet::PacketReader in(body);
  const std::uint64_t dept_id = in.U64();
  const std::uint64_t user = in.U64();
  const std::uint32_t operation = in.U32();
  if (in.Failed()) return;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // An unknown department changes nothing; the kept rights request is taken back either way.
    if (EnterpriseDeptRecord* dept = FindDeptLocked(dept_id)) DeptManagers(*dept).Apply(operation, user);
  }
  TakeKept(header.sequence, kDeptRights, 48);
  PostUi(ui_event::kDeptManagerChanged, RecordWithBody(body));
}
