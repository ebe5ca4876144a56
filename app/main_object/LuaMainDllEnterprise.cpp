// The enterprise as a whole: the enterprise service's requests, the six membership
// flows, broadcasts, manager checks and readers of the own enterprise record, the
// enterprise search map and the pay values.
#include <optional>
#include <string>
#include <vector>

#include "app/main_object/current_login.h"
#include "app/main_object/lua_family.h"
#include "app/services/EnterpriseService.h"

namespace {

using namespace lua_family;
using namespace uiengine;

constexpr std::size_t kLogoTextMin = 5;  // a shorter logo path means "no logo"

// Every binding below fetches the service through this and returns no values to Lua when it yields
// null, so a script gets nil instead of an error.
EnterpriseService* Enterprise(lua_State* L) { return ServiceOf(L, &MainDll::GetEnterpriseService); }

// main:ReqCreateEnterpriseGroup(name, second, number, third, fourth)
int ReqCreateEnterpriseGroup(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) {
    // Stack slot 1 is the main object because of the colon call. The texts come from slots 2, 3, 5
    // and 6, while slot 4, the only number, is passed last, so the Lua order and the service's
    // parameter order differ.
    e->ReqCreateEnterpriseGroup(TextArg(L, 2), TextArg(L, 3), TextArg(L, 5), TextArg(L, 6), UIntArg(L, 4));
  }
  return 0;
}

// main:ReqUpdataEnterpriseInfo(name, tel, fax, address, description, url, logo, industry)
int ReqUpdataEnterpriseInfo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) {
    // Slots 2 to 8 are passed in order as texts, and slot 9, the industry number, goes last.
    e->ReqUpdataEnterpriseInfo(TextArg(L, 2), TextArg(L, 3), TextArg(L, 4), TextArg(L, 5), TextArg(L, 6), TextArg(L, 7),
                               TextArg(L, 8), UIntArg(L, 9));
  }
  return 0;
}

// main:ReqRemoveEnterpriseGroup()
int ReqRemoveEnterpriseGroup(lua_State* L) {
  // Reads no Lua arguments and returns no values.
  if (EnterpriseService* e = Enterprise(L)) e->ReqRemoveEnterpriseGroup();
  return 0;
}

// main:ReqInquiryEnterpriseInfo(enterpriseId)
int ReqInquiryEnterpriseInfo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqInquiryEnterpriseInfo(IdArg(L, 2));
  return 0;
}

// main:SendEnterpriseNotice(...): kept for old scripts; broadcasts go by ReqSendEnterNotice
int SendEnterpriseNotice(lua_State* L) {
  // Goes straight to MainDll instead of the enterprise service and reads no Lua arguments.
  if (MainDll* main = LuaMainDll::Self(L)) main->SendEnterpriseNotice();
  return 0;
}

// main:JudgeIsMyCompany(enterpriseId) -> boolean
int JudgeIsMyCompany(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  // The service answers with an integer, and any nonzero value becomes true.
  lua_pushboolean(L, e->JudgeIsMyCompany(IdArg(L, 2)) != 0);
  return 1;
}

// main:ReqVerifyIsExistEnterprise(enterpriseId)
int ReqVerifyIsExistEnterprise(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqVerifyIsExistEnterprise(IdArg(L, 2));
  return 0;
}

// The fields both enterprise records carry; the caller sets id, createid and its own.
void SetCompanyFields(lua_State* L, const EnterpriseInfoRecord& r) {
  const std::string logo = r.company_logo();
  // The test is on byte length. A 4-byte logo text gives logo = 0 and a 5-byte one is passed as
  // text, so scripts must accept either a number or a string here.
  if (logo.size() >= kLogoTextMin) {
    SetText(L, "logo", logo);
  } else {
    SetNumber(L, "logo", 0);
  }
  SetText(L, "name", r.company_name());
  SetNumber(L, "industry", r.company_industry());
  SetText(L, "tel", r.company_tel());
  SetText(L, "fax", r.company_fax());
  SetText(L, "url", r.company_url());
  SetText(L, "addr", r.company_address());
  SetText(L, "description", r.company_description());
  SetId(L, "hallDeptId", r.hall_dept_id());
  SetId(L, "topDeptId", r.top_dept_id());
  SetText(L, "apptype", r.app_flag());
  // All four places are always written, so scripts can read manager_1 to manager_4 without
  // checking whether each exists.
  SetId(L, "manager_1", r.manager(0));
  SetId(L, "manager_2", r.manager(1));
  SetId(L, "manager_3", r.manager(2));
  SetId(L, "manager_4", r.manager(3));
}

// main:CppToLuaEnterprise() -> the own enterprise with its pay values and member count;
// nothing for a user without an enterprise
int CppToLuaEnterprise(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const EnterpriseInfoRecord own = e->OwnRecord();
  // A company id of 0 marks a user without an enterprise. The script then gets no value, and Pay()
  // and the member count are never read.
  if (own.company_id() == 0) return 0;
  const EnterpriseService::PayInfo pay = e->Pay();
  const int members = e->GetEnterpriseMemCount();
  // 22 is only a size hint for the hash part, so adding more fields still works.
  lua_createtable(L, 0, 22);
  SetId(L, "id", own.company_id());
  SetId(L, "createid", own.create_user_id());
  SetCompanyFields(L, own);
  // The pay values are written as the service holds them at the moment of the call.
  SetNumber(L, "maxSize", pay.member_limit);
  SetNumber(L, "default_size", pay.default_size);
  SetId(L, "payTime", pay.pay_time);
  SetId(L, "currentTime", pay.current_time);
  SetNumber(L, "memCount", members);
  return 1;
}

// main:JudgeMeIsEnterpriseCreater() -> 1 or 0
int JudgeMeIsEnterpriseCreater(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  // Pushes the creator check's integer result unchanged as a number, so scripts compare it with 1
  // and 0 instead of getting a boolean.
  lua_pushnumber(L, e->IsEnterpriseCreator(GetCurrentUserId()));
  return 1;
}

// main:CppToLuaEnterManager() -> the four manager places (0 for an empty one)
int CppToLuaEnterManager(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const EnterpriseInfoRecord own = e->OwnRecord();
  std::vector<std::uint64_t> ids;
  // Places run from 0 to kEnterpriseManagerSlots - 1 and use the same manager(i) reads as
  // SetCompanyFields. Empty places stay in the array, so a manager's position keeps its meaning.
  for (std::size_t slot = 0; slot < kEnterpriseManagerSlots; ++slot) ids.push_back(own.manager(slot));
  PushIdArray(L, ids);
  return 1;
}

// main:CppToLuaEnterpriseID()
int CppToLuaEnterpriseID(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  PushId(L, e->EnterpriseId());
  return 1;
}

// main:CppToLuaSearchEnterprise(enterpriseId) -> the own enterprise or one the user
// looked up, or nothing
int CppToLuaSearchEnterprise(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  EnterpriseInfoRecord found = e->OwnRecord();
  // The own record is tried first, and the known-enterprise lookup runs only when its id differs
  // from the one asked for.
  if (found.company_id() != id) {
    const std::optional<EnterpriseInfoRecord> known = e->KnownEnterprise(id);
    // When the id is neither the own enterprise nor a known one, the script gets no value.
    if (!known) return 0;
    found = *known;
  }
  lua_createtable(L, 0, 18);
  SetId(L, "id", found.company_id());
  SetId(L, "createid", found.create_user_id());
  // Unlike CppToLuaEnterprise, this adds createtime and leaves out the pay values and member
  // count.
  SetId(L, "createtime", static_cast<std::uint64_t>(found.create_time()));
  SetCompanyFields(L, found);
  return 1;
}

// main:ReqSendEnterNotice(text, {receiver ids}): nothing without a table
int ReqSendEnterNotice(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  // Without a table at slot 3 nothing is sent and no value is returned. IdTable reads the receiver
  // ids from that table.
  if (e == nullptr || !lua_istable(L, 3)) return 0;
  e->ReqSendEnterNotice(TextArg(L, 2), IdTable(L, 3));
  return 0;
}

// main:JudgeEnterManagerIsOverflow() -> all four manager places taken
int JudgeEnterManagerIsOverflow(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  // Any nonzero answer from the service becomes true.
  lua_pushboolean(L, e->JudgeEnterManagerIsOverflow() != 0);
  return 1;
}

// main:ReqUpdataEnterRank(userId, value)
int ReqUpdataEnterRank(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqUpdataEnterRank(IdArg(L, 2), UIntArg(L, 3));
  return 0;
}

// main:JudgeIsEnterSuperManager() -> the user created or manages the enterprise
int JudgeIsEnterSuperManager(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  const std::uint64_t me = GetCurrentUserId();
  // Both checks are compared with exactly 1, so any other nonzero result counts as false. Either
  // one being 1 is enough.
  lua_pushboolean(L, e->IsEnterpriseCreator(me) == 1 || e->IsEnterpriseManager(me) == 1);
  return 1;
}

// main:ReqUpdataEnterpriseLogo(path)
int ReqUpdataEnterpriseLogo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqUpdataEnterpriseLogo(TextArg(L, 2));
  return 0;
}

// main:EnterpriseFuzzySearch(text, number)
int EnterpriseFuzzySearch(lua_State* L) {
  // Only sends the search and returns no value to Lua.
  if (EnterpriseService* e = Enterprise(L)) e->EnterpriseFuzzySearch(TextArg(L, 2), UIntArg(L, 3));
  return 0;
}

// main:ReqEnterprisePayInfo()
int ReqEnterprisePayInfo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqEnterprisePayInfo();
  return 0;
}

// main:CppToLuaEnterpriseMemCount()
int CppToLuaEnterpriseMemCount(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  // Pushes the same count that CppToLuaEnterprise stores as memCount.
  lua_pushnumber(L, e->GetEnterpriseMemCount());
  return 1;
}

// main:ApplyJoinEnterprise(enterpriseId, text) and main:<flow>(enterpriseId, otherUserId, text)
template <JoinKind kind>
int JoinFlow(lua_State* L) {
  EnterpriseService* e = Enterprise(L);
  if (e == nullptr) return 0;
  // Apply has no other user, so its text sits at slot 3. Every other kind has the other user's id
  // at slot 3 and its text at slot 4.
  const int text = kind == kApply ? 3 : 4;
  // For apply, 0 stands in for the other user and slot 3 is not read as an id. PartiesOf turns the
  // kind, the current user and the other user into the joining and other parties.
  const JoinParties p = PartiesOf(kind, GetCurrentUserId(), kind == kApply ? 0 : IdArg(L, 3));
  // All six flows go through this one service call, and kind tells them apart.
  e->AddEnterpriseReq(IdArg(L, 2), kind, p.joining, p.other, TextArg(L, text));
  return 0;
}

// main:ReqUserEnterprsieInfo(userId)
int ReqUserEnterprsieInfo(lua_State* L) {
  if (EnterpriseService* e = Enterprise(L)) e->ReqUserEnterprsieInfo(IdArg(L, 2));
  return 0;
}

// main:AddEnterprise(): would accept invitations in other users' names, which no client
// may send; it sends nothing.
int AddEnterprise(lua_State* L) {
  // Only resolves the main object and ignores the result. It reads no arguments and returns no
  // values.
  LuaMainDll::Self(L);
  return 0;
}

}  // namespace

// Maps each Lua method name to its binding, and the null entry ends the table. The six membership
// flows are instantiations of JoinFlow, one per kind.
const LRT_MethodEntry kMainDllEnterpriseMethods[] = {
    {"ReqCreateEnterpriseGroup", ReqCreateEnterpriseGroup, nullptr},
    {"ReqUpdataEnterpriseInfo", ReqUpdataEnterpriseInfo, nullptr},
    {"ReqRemoveEnterpriseGroup", ReqRemoveEnterpriseGroup, nullptr},
    {"ReqInquiryEnterpriseInfo", ReqInquiryEnterpriseInfo, nullptr},
    {"SendEnterpriseNotice", SendEnterpriseNotice, nullptr},
    {"JudgeIsMyCompany", JudgeIsMyCompany, nullptr},
    {"ReqVerifyIsExistEnterprise", ReqVerifyIsExistEnterprise, nullptr},
    {"CppToLuaEnterprise", CppToLuaEnterprise, nullptr},
    {"JudgeMeIsEnterpriseCreater", JudgeMeIsEnterpriseCreater, nullptr},
    {"CppToLuaEnterManager", CppToLuaEnterManager, nullptr},
    {"CppToLuaEnterpriseID", CppToLuaEnterpriseID, nullptr},
    {"CppToLuaSearchEnterprise", CppToLuaSearchEnterprise, nullptr},
    {"ReqSendEnterNotice", ReqSendEnterNotice, nullptr},
    {"JudgeEnterManagerIsOverflow", JudgeEnterManagerIsOverflow, nullptr},
    {"ReqUpdataEnterRank", ReqUpdataEnterRank, nullptr},
    {"JudgeIsEnterSuperManager", JudgeIsEnterSuperManager, nullptr},
    {"ReqUpdataEnterpriseLogo", ReqUpdataEnterpriseLogo, nullptr},
    {"EnterpriseFuzzySearch", EnterpriseFuzzySearch, nullptr},
    {"ReqEnterprisePayInfo", ReqEnterprisePayInfo, nullptr},
    {"CppToLuaEnterpriseMemCount", CppToLuaEnterpriseMemCount, nullptr},
    {"ApplyJoinEnterprise", JoinFlow<kApply>, nullptr},
    {"ApplyRefuseEnterprise", JoinFlow<kApplyRefuse>, nullptr},
    {"ApplyAgreeEnterprise", JoinFlow<kApplyAgree>, nullptr},
    {"InviteJoinEnterprise", JoinFlow<kInvite>, nullptr},
    {"InviteAgreeEnterprise", JoinFlow<kInviteAgree>, nullptr},
    {"InviteRefuseEnterprise", JoinFlow<kInviteRefuse>, nullptr},
    {"ReqUserEnterprsieInfo", ReqUserEnterprsieInfo, nullptr},
    {"AddEnterprise", AddEnterprise, nullptr},
    {nullptr, nullptr, nullptr},
};
