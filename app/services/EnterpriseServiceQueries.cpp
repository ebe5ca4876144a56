// The enterprise service's questions about its tables, its loaders and copies, and the
// single-entry lookups the scripts make one record at a time.
#include "app/services/EnterpriseService.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "app/services/table_helpers.h"

// Linear scan returning the first department with this id; the caller must hold lock_, and the
// pointer stays valid only while depts_ is unchanged.
EnterpriseDeptRecord* EnterpriseService::FindDeptLocked(std::uint64_t dept_id) {
  auto it = std::find_if(depts_.begin(), depts_.end(), [&](const EnterpriseDeptRecord& d) { return d.dept_id() == dept_id; });
  return it == depts_.end() ? nullptr : &*it;
}

// Same scan over members_ by user id, with the same lock and lifetime rules.
EnterpriseMemberRecord* EnterpriseService::FindMemberLocked(std::uint64_t user_id) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const EnterpriseMemberRecord& m) { return m.user_id() == user_id; });
  return it == members_.end() ? nullptr : &*it;
}

bool EnterpriseService::IsManagerLocked(std::uint64_t user_id) const {
  // An id of 0 never counts as a manager, whatever the slots hold.
  if (user_id == 0) return false;
  for (std::size_t slot = 0; slot < kEnterpriseManagerSlots; ++slot) {
    if (own_.manager(slot) == user_id) return true;
  }
  return false;
}

int EnterpriseService::FindUserDeptId(std::uint64_t user_id, std::uint64_t* dept_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const EnterpriseMemberRecord* member = FindMemberLocked(user_id);
  // For a non-member 0 is returned and *dept_id is left as it was; dept_id must not be null.
  if (member == nullptr) return 0;
  *dept_id = member->dept_id();
  return 1;
}

int EnterpriseService::GetDeptLevel(std::uint64_t dept_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const EnterpriseDeptRecord* dept = FindDeptLocked(dept_id);
  // An unknown department gives 0, the same as a department whose level is 0.
  return dept == nullptr ? 0 : dept->level();
}

// Checks run in a fixed order and the first hit wins: creator 0, enterprise manager 1, member of
// the hall department 100, manager of dept_id 2, anyone else 99. So a hall member who also manages
// dept_id still gets 100.
int EnterpriseService::GetEnterMemPowerInDept(std::uint64_t dept_id, std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  if (own_.create_user_id() == user_id) return 0;
  if (IsManagerLocked(user_id)) return 1;
  const EnterpriseMemberRecord* member = FindMemberLocked(user_id);
  if (member != nullptr && member->dept_id() == own_.hall_dept_id()) return 100;
  const EnterpriseDeptRecord* dept = FindDeptLocked(dept_id);
  if (dept != nullptr && (dept->dept_manager(0) == user_id || dept->dept_manager(1) == user_id)) return 2;
  return 99;
}

int EnterpriseService::JudgeIsDeptManager(std::uint64_t dept_id, std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const EnterpriseDeptRecord* dept = FindDeptLocked(dept_id);
  // A user id of 0 always gives 0.
  return dept != nullptr && user_id != 0 && (dept->dept_manager(0) == user_id || dept->dept_manager(1) == user_id) ? 1 : 0;
}

int EnterpriseService::JudgeEnterManagerIsOverflow() {
  talk_base::ScopedCriticalLock guard(lock_);
  return EnterpriseManagers(own_).Full() ? 1 : 0;
}

int EnterpriseService::JudgeDeptManagerIsOverflow(std::uint64_t dept_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const EnterpriseDeptRecord* dept = FindDeptLocked(dept_id);
  // Full means both manager slots are non-zero; an unknown department counts as not full.
  return dept != nullptr && dept->dept_manager(0) != 0 && dept->dept_manager(1) != 0 ? 1 : 0;
}

int EnterpriseService::CheckEnterpriseStamp() {
  talk_base::ScopedCriticalLock guard(lock_);
  // 0 only when an enterprise is joined but the last login answer's info stamp is 0; with no
  // enterprise, or a non-zero stamp, the answer is 1.
  return enterprise_id_ != 0 && last_login_.info_stamp == 0 ? 0 : 1;
}

int EnterpriseService::IsEnterpriseCreator(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return user_id == own_.create_user_id() ? 1 : 0;
}

int EnterpriseService::IsEnterpriseManager(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return IsManagerLocked(user_id) ? 1 : 0;
}

int EnterpriseService::AcceptDeptMessage(std::uint64_t dept_id) {
  // MyId is read before lock_ is taken. The own department is always accepted, others only once
  // EnterpriseMsgManager has added them.
  const std::uint64_t me = MyId();
  talk_base::ScopedCriticalLock guard(lock_);
  const EnterpriseMemberRecord* own = FindMemberLocked(me);
  return (own != nullptr && own->dept_id() == dept_id) || table::Contains(recv_depts_, dept_id) ? 1 : 0;
}

int EnterpriseService::EnterpriseMsgManager(std::uint64_t dept_id, int flag) {
  talk_base::ScopedCriticalLock guard(lock_);
  // Flag 1 adds the department once, flag 0 removes it, any other flag changes nothing; the result
  // is 1 in every case.
  if (flag == 1) {
    table::AppendUnique(recv_depts_, dept_id);
  } else if (flag == 0) {
    table::EraseId(recv_depts_, dept_id);
  }
  return 1;
}

int EnterpriseService::JudgeRevDeptMsg(std::uint64_t dept_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return table::Contains(recv_depts_, dept_id) ? 1 : 0;
}

int EnterpriseService::JudgeIsMyCompany(std::uint64_t enterprise_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return enterprise_id == own_.company_id() ? 1 : 0;
}

int EnterpriseService::ExistsDeptName(std::uint64_t id, std::string_view name) {
  talk_base::ScopedCriticalLock guard(lock_);
  // A name clashes when it matches the department with this id itself or any direct child of it.
  for (const auto& d : depts_) {
    if ((d.parent_dept_id() == id || d.dept_id() == id) && d.dept_name() == name) return 1;
  }
  return 0;
}

int EnterpriseService::GetDeptMemCount(std::uint64_t dept_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return static_cast<int>(std::count_if(members_.begin(), members_.end(),
                                        [&](const EnterpriseMemberRecord& m) { return m.dept_id() == dept_id; }));
}

int EnterpriseService::GetEnterpriseMemCount() {
  talk_base::ScopedCriticalLock guard(lock_);
  return static_cast<int>(members_.size());
}

// Appends, without clearing *ids, every member of dept_id and of all departments below it, leaving
// out the own user. Example: department 1 with children 2 and 3 pushes 3 then 2, so 2 and its
// subtree are listed before 3.
int EnterpriseService::GetAllDeptMember(std::uint64_t dept_id, std::vector<std::uint64_t>* ids) {
  const std::uint64_t me = MyId();
  talk_base::ScopedCriticalLock guard(lock_);
  // Depth first with our own stack: the server's parent links may be deep or form a
  // cycle, and neither may exhaust the thread's stack or loop for ever. Children and
  // members are indexed once, so a large organisation costs one pass over each list.
  std::map<std::uint64_t, std::vector<std::uint64_t>> children, people;
  for (const auto& d : depts_) {
    // A department that is its own parent is not entered as its own child.
    if (d.parent_dept_id() != d.dept_id()) children[d.parent_dept_id()].push_back(d.dept_id());
  }
  for (const auto& m : members_) {
    if (m.user_id() != me) people[m.dept_id()].push_back(m.user_id());
  }
  std::set<std::uint64_t> seen;
  std::vector<std::uint64_t> stack{dept_id};
  while (!stack.empty()) {
    const std::uint64_t current = stack.back();
    stack.pop_back();
    // Each department is expanded once, which also ends any cycle in the parent links.
    if (!seen.insert(current).second) continue;
    if (auto it = people.find(current); it != people.end()) ids->insert(ids->end(), it->second.begin(), it->second.end());
    // Children pushed last-first, so they are visited in list order.
    if (auto it = children.find(current); it != children.end()) stack.insert(stack.end(), it->second.rbegin(), it->second.rend());
  }
  // The result is 1 even for an unknown department, which adds nothing.
  return 1;
}

int EnterpriseService::JudgeUserIsOneEnterprise(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return FindMemberLocked(user_id) != nullptr ? 1 : 0;
}

// The saved answer is what the next OnLoginAnswer compares its stamps with.
void EnterpriseService::LoadLastLoginAnswer(const EnterpriseLoginAnswer& answer) {
  talk_base::ScopedCriticalLock guard(lock_);
  last_login_ = answer;
}

// Tables are replaced wholesale and the loaded flags are not touched; the next login answer
// decides by its stamps, and by the company id of each list's first record, whether they are kept.
void EnterpriseService::LoadCachedLists(const EnterpriseInfoRecord& own, const std::vector<EnterpriseDeptRecord>& depts,
                                        const std::vector<EnterpriseMemberRecord>& members,
                                        const std::vector<std::uint64_t>& recv_depts) {
  talk_base::ScopedCriticalLock guard(lock_);
  own_ = own;
  depts_ = depts;
  members_ = members;
  recv_depts_ = recv_depts;
}

// Each accessor takes lock_ and returns its table by value, so callers hold a snapshot that later
// packets do not change.
EnterpriseLoginAnswer EnterpriseService::LastLoginAnswer() { return Locked(last_login_); }

std::uint64_t EnterpriseService::EnterpriseId() { return Locked(enterprise_id_); }

EnterpriseInfoRecord EnterpriseService::OwnRecord() { return Locked(own_); }

std::map<std::uint64_t, EnterpriseInfoRecord> EnterpriseService::Enterprises() { return Locked(enterprises_); }

std::vector<EnterpriseDeptRecord> EnterpriseService::Departments() { return Locked(depts_); }

std::vector<EnterpriseMemberRecord> EnterpriseService::MembersList() { return Locked(members_); }

std::vector<CompanyCardRecord> EnterpriseService::Cards() { return Locked(cards_); }

std::vector<std::uint64_t> EnterpriseService::ReceiveDepartments() { return Locked(recv_depts_); }

EnterpriseService::PayInfo EnterpriseService::Pay() { return Locked(pay_); }

// The member is copied out under the lock, so no pointer into members_ escapes.
std::optional<EnterpriseMemberRecord> EnterpriseService::Member(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const EnterpriseMemberRecord* member = FindMemberLocked(user_id);
  if (member == nullptr) return std::nullopt;
  return *member;
}

// All records of the user are searched for the first non-empty note name; with none, or no such
// member, the result is empty.
std::string EnterpriseService::MemberName(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  for (const EnterpriseMemberRecord& m : members_) {
    if (m.user_id() != user_id) continue;
    std::string name = m.note_name();
    if (!name.empty()) return name;
  }
  return {};
}

// Looks up enterprises_, which OnLoginAnswer fills with the own record when a login reports no
// enterprise.
std::optional<EnterpriseInfoRecord> EnterpriseService::KnownEnterprise(std::uint64_t enterprise_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const auto it = enterprises_.find(enterprise_id);
  if (it == enterprises_.end()) return std::nullopt;
  return it->second;
}
