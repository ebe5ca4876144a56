// Departments and members of the user's enterprise: their requests, the receive-
// department list, rank and power checks, and readers of the department, member and
// company-card lists.
#include <optional>
#include <string>
#include <vector>

#include "app/main_object/current_login.h"
#include "app/main_object/lua_family.h"
#include "app/services/EnterpriseService.h"

namespace {

using namespace lua_family;
using namespace uiengine;

// Company card fields past the three ids the record class names.
constexpr std::size_t kCardCompanyId = 20;
constexpr std::size_t kCardDeptId = 28;
constexpr std::size_t kCardCompanyName = 52, kCardCompanyNameWidth = 60;
constexpr std::size_t kCardDeptName = 112;

EnterpriseService* Enterprise(lua_State* L) { return ServiceOf(L, &MainDll::GetEnterpriseService); }

// main:EnterpriseMsgManager(deptId, flag): 1 receives the department's messages, 0 stops
int EnterpriseMsgManager(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->EnterpriseMsgManager(IdArg(L, 2), IntArg(L, 3));
  return 0;
}

// main:JudgeRevDeptMsg(deptId) -> 1 or 0
int JudgeRevDeptMsg(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushnumber(L, e->JudgeRevDeptMsg(IdArg(L, 2)));
  return 1;
}

// main:ReqMemberMoveDept(deptId, userId)
int ReqMemberMoveDept(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqMemberMoveDept(IdArg(L, 2), IdArg(L, 3));
  return 0;
}

// main:ReqMoveMemToHall(userId)
int ReqMoveMemToHall(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqMemberMoveDept(e->OwnRecord().hall_dept_id(), IdArg(L, 2));
  return 0;
}

// main:CppToLuaEnterMembersID() -> every member's id in list order
int CppToLuaEnterMembersID(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  std::vector<std::uint64_t> ids;
  for (const EnterpriseMemberRecord& m : e->MembersList()) ids.push_back(m.user_id());
  PushIdArray(L, ids);
  return 1;
}

// main:CppToLuaUserEnterCard(userId) -> the user's company card, or nothing
int CppToLuaUserEnterCard(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  for (const CompanyCardRecord& c : e->Cards()) {
    if (c.user_id() != id) continue;
    lua_createtable(L, 0, 9);
    SetId(L, "companyid", c.U64At(kCardCompanyId));
    SetText(L, "companyname", c.TextAt(kCardCompanyName, kCardCompanyNameWidth));
    SetId(L, "id", c.user_id());
    SetId(L, "deptid", c.U64At(kCardDeptId));
    SetText(L, "deptname", c.TextAt(kCardDeptName, EnterpriseDeptRecord::kDeptNameWidth));
    SetText(L, "name", c.TextAt(CompanyCardRecord::kName, EnterpriseMemberRecord::kNoteNameWidth));
    SetText(L, "post", c.TextAt(CompanyCardRecord::kPost, EnterpriseMemberRecord::kUserPostWidth));
    SetText(L, "mail", c.TextAt(CompanyCardRecord::kMail, EnterpriseMemberRecord::kUserMailWidth));
    SetText(L, "tel", c.TextAt(CompanyCardRecord::kMobile, EnterpriseMemberRecord::kUserMobileWidth));
    return 1;
  }
  return 0;
}

// main:ExistsDeptName(deptId, name) -> a department under (or being) deptId has that name
int ExistsDeptName(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushboolean(L, e->ExistsDeptName(IdArg(L, 2), TextArg(L, 3)) != 0);
  return 1;
}

// main:ReqCreateDepartment(parentId, name, tel)
int ReqCreateDepartment(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqCreateDepartment(IdArg(L, 2), TextArg(L, 3), TextArg(L, 4));
  return 0;
}

// main:ReqUpdataDepartmentInfo(deptId, unused, name, tel, announcement): only for a
// department in the list (the service checks)
int ReqUpdataDepartmentInfo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) {
    e->ReqUpdataDepartmentInfo(IdArg(L, 2), 0, TextArg(L, 4), TextArg(L, 5), TextArg(L, 6));
  }
  return 0;
}

// main:ReqRemoveDepartment(deptId)
int ReqRemoveDepartment(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqRemoveDepartment(IdArg(L, 2));
  return 0;
}

// main:ReqUpdataCompetenceDept(deptId, userId, value)
int ReqUpdataCompetenceDept(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqUpdataCompetenceDept(IdArg(L, 2), IdArg(L, 3), UIntArg(L, 4));
  return 0;
}

// main:CppToLuaLowerDeptList(parentId) -> {id, name, tel} of the departments right below
int CppToLuaLowerDeptList(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t parent = IdArg(L, 2);
  lua_newtable(L);
  int index = 0;
  for (const EnterpriseDeptRecord& d : e->Departments()) {
    if (d.parent_dept_id() != parent) continue;
    lua_createtable(L, 0, 3);
    SetId(L, "id", d.dept_id());
    SetText(L, "name", d.dept_name());
    SetText(L, "tel", d.dept_tel());
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaDeptList() -> every department
int CppToLuaDeptList(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::vector<EnterpriseDeptRecord> depts = e->Departments();
  lua_createtable(L, static_cast<int>(depts.size()), 0);
  int index = 0;
  for (const EnterpriseDeptRecord& d : depts) {
    lua_createtable(L, 0, 6);
    SetId(L, "id", d.dept_id());
    SetId(L, "parentid", d.parent_dept_id());
    SetNumber(L, "level", d.level());
    SetText(L, "name", d.dept_name());
    SetText(L, "tel", d.dept_tel());
    SetText(L, "announcement", d.announcement());
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaDept(deptId) -> the department (the top one under the enterprise's name), or nothing
int CppToLuaDept(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  const EnterpriseInfoRecord own = e->OwnRecord();
  for (const EnterpriseDeptRecord& d : e->Departments()) {
    if (d.dept_id() != id) continue;
    lua_createtable(L, 0, 8);
    SetId(L, "id", d.dept_id());
    SetId(L, "parentid", d.parent_dept_id());
    SetText(L, "name", id == own.top_dept_id() ? own.company_name() : d.dept_name());
    SetText(L, "tel", d.dept_tel());
    SetNumber(L, "level", d.level());
    SetText(L, "announcement", d.announcement());
    SetId(L, "manager1", d.dept_manager(0));
    SetId(L, "manager2", d.dept_manager(1));
    return 1;
  }
  return 0;
}

// main:DeptUpdataAnnounce(deptId, announcement): name and telephone stay as cached
int DeptUpdataAnnounce(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  const std::string announcement = TextArg(L, 3);
  for (const EnterpriseDeptRecord& d : e->Departments()) {
    if (d.dept_id() == id) e->ReqUpdataDepartmentInfo(id, 0, d.dept_name(), d.dept_tel(), announcement);
  }
  return 0;
}

// main:JudgeDeptManagerIsOverflow(deptId) -> both manager places taken
int JudgeDeptManagerIsOverflow(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushboolean(L, e->JudgeDeptManagerIsOverflow(IdArg(L, 2)) != 0);
  return 1;
}

// main:JudgeIsDeptManager(deptId, userId) -> 1 or 0
int JudgeIsDeptManager(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushnumber(L, e->JudgeIsDeptManager(IdArg(L, 2), IdArg(L, 3)));
  return 1;
}

// main:RemoveEnterpriseMember(userId)
int RemoveEnterpriseMember(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->RemoveEnterpriseMember(IdArg(L, 2));
  return 0;
}

// main:ReqLeaveEnterprise()
int ReqLeaveEnterprise(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqLeaveEnterprise();
  return 0;
}

// main:ReqUpdataMemberInfo(userId, post, mail, mobile, name): the service takes the
// name before the mobile number
int ReqUpdataMemberInfo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) {
    e->ReqUpdataMemberInfo(IdArg(L, 2), TextArg(L, 3), TextArg(L, 4), TextArg(L, 6), TextArg(L, 5));
  }
  return 0;
}

int PushDeptOf(lua_State* L, EnterpriseService* e, std::uint64_t user_id) {
  std::uint64_t dept = 0;
  if (e->FindUserDeptId(user_id, &dept) == 1) {
    PushId(L, dept);
  } else {
    lua_pushnumber(L, -1);
  }
  return 1;
}

// main:FindUserDeptId(userId) -> the member's department, -1 for a non-member
int FindUserDeptId(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  return e == nullptr ? 0 : PushDeptOf(L, e, IdArg(L, 2));
}

// main:FindMyDeptId()
int FindMyDeptId(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  return e == nullptr ? 0 : PushDeptOf(L, e, GetCurrentUserId());
}

// main:GetEnterMemPowerInDept(deptId, userId) -> 0 creator, 1 manager, 100 in the hall,
// 2 department manager, 99 otherwise
int GetEnterMemPowerInDept(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushnumber(L, e->GetEnterMemPowerInDept(IdArg(L, 2), IdArg(L, 3)));
  return 1;
}

void SetMemberFields(lua_State* L, const EnterpriseMemberRecord& m, const char* name_key) {
  SetId(L, "id", m.user_id());
  SetId(L, "deptid", m.dept_id());
  SetText(L, name_key, m.note_name());
  SetText(L, "post", m.user_post());
  SetText(L, "mail", m.user_mail());
  SetText(L, "tel", m.user_mobile());
}

// The members, of one department or (dept null) all; the name under `name_key`.
int PushMembers(lua_State* L, const std::uint64_t* dept, const char* name_key) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_newtable(L);
  int index = 0;
  for (const EnterpriseMemberRecord& m : e->MembersList()) {
    if (dept != nullptr && m.dept_id() != *dept) continue;
    lua_createtable(L, 0, 6);
    SetMemberFields(L, m, name_key);
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaEnterMemList() -> every member, the name under "note"
int CppToLuaEnterMemList(lua_State* L) { return PushMembers(L, nullptr, "note"); }

// main:CppToLuaDeptMemList(deptId) -> the department's members, the name under "name"
int CppToLuaDeptMemList(lua_State* L) {
  const std::uint64_t dept = IdArg(L, 2);
  return PushMembers(L, &dept, "name");
}

// main:CppToLuaEnterMem(userId) -> the member, or nothing
int CppToLuaEnterMem(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::optional<EnterpriseMemberRecord> m = e->Member(IdArg(L, 2));
  if (!m) return 0;
  lua_createtable(L, 0, 7);
  SetId(L, "companyid", m->company_id());
  SetMemberFields(L, *m, "name");
  return 1;
}

// main:JudgeUserIsOneEnterprise(userId) -> boolean
int JudgeUserIsOneEnterprise(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushboolean(L, e->JudgeUserIsOneEnterprise(IdArg(L, 2)) != 0);
  return 1;
}

// main:JudgeIsExitChildDept(deptId) -> some department lies right below it
int JudgeIsExitChildDept(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  bool found = false;
  for (const EnterpriseDeptRecord& d : e->Departments()) found = found || d.parent_dept_id() == id;
  lua_pushboolean(L, found);
  return 1;
}

// main:CppToLuaDeptMemCount(deptId) -> whether the department has members
int CppToLuaDeptMemCount(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  lua_pushboolean(L, e->GetDeptMemCount(IdArg(L, 2)) != 0);
  return 1;
}

// main:CppToLuaAllDeptMember(deptId) -> member ids of the department and all below it,
// without the user; a cycle in the parent links ends the walk instead of looping
int CppToLuaAllDeptMember(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  std::vector<std::uint64_t> ids;
  e->GetAllDeptMember(IdArg(L, 2), &ids);
  PushIdArray(L, ids);
  return 1;
}

}  // namespace

const LRT_MethodEntry kMainDllDeptMethods[] = {
    {"EnterpriseMsgManager", EnterpriseMsgManager, nullptr},
    {"JudgeRevDeptMsg", JudgeRevDeptMsg, nullptr},
    {"ReqMemberMoveDept", ReqMemberMoveDept, nullptr},
    {"CppToLuaEnterMembersID", CppToLuaEnterMembersID, nullptr},
    {"CppToLuaUserEnterCard", CppToLuaUserEnterCard, nullptr},
    {"ExistsDeptName", ExistsDeptName, nullptr},
    {"ReqCreateDepartment", ReqCreateDepartment, nullptr},
    {"ReqUpdataDepartmentInfo", ReqUpdataDepartmentInfo, nullptr},
    {"ReqRemoveDepartment", ReqRemoveDepartment, nullptr},
    {"ReqUpdataCompetenceDept", ReqUpdataCompetenceDept, nullptr},
    {"CppToLuaLowerDeptList", CppToLuaLowerDeptList, nullptr},
    {"CppToLuaDeptList", CppToLuaDeptList, nullptr},
    {"CppToLuaDept", CppToLuaDept, nullptr},
    {"DeptUpdataAnnounce", DeptUpdataAnnounce, nullptr},
    {"JudgeDeptManagerIsOverflow", JudgeDeptManagerIsOverflow, nullptr},
    {"JudgeIsDeptManager", JudgeIsDeptManager, nullptr},
    {"RemoveEnterpriseMember", RemoveEnterpriseMember, nullptr},
    {"ReqLeaveEnterprise", ReqLeaveEnterprise, nullptr},
    {"ReqUpdataMemberInfo", ReqUpdataMemberInfo, nullptr},
    {"ReqMoveMemToHall", ReqMoveMemToHall, nullptr},
    {"FindUserDeptId", FindUserDeptId, nullptr},
    {"GetEnterMemPowerInDept", GetEnterMemPowerInDept, nullptr},
    {"FindMyDeptId", FindMyDeptId, nullptr},
    {"CppToLuaEnterMemList", CppToLuaEnterMemList, nullptr},
    {"CppToLuaEnterMem", CppToLuaEnterMem, nullptr},
    {"CppToLuaDeptMemList", CppToLuaDeptMemList, nullptr},
    {"JudgeUserIsOneEnterprise", JudgeUserIsOneEnterprise, nullptr},
    {"JudgeIsExitChildDept", JudgeIsExitChildDept, nullptr},
    {"CppToLuaDeptMemCount", CppToLuaDeptMemCount, nullptr},
    {"CppToLuaAllDeptMember", CppToLuaAllDeptMember, nullptr},
    {nullptr, nullptr, nullptr},
};
