// Discussion groups: the discussion service's requests, the search for a discussion by
// its member set, and readers of its discussion and member tables. Member ids from the
// scripts are read whole as 64-bit ids.
#include <optional>
#include <vector>

#include "app/main_object/current_login.h"
#include "app/main_object/lua_family.h"
#include "app/services/DiscussService.h"

namespace {

using namespace lua_family;
using namespace uiengine;

DiscussService* Discuss(lua_State* L) { return ServiceOf(L, &MainDll::GetDiscussService); }

// The member table is the last argument.
std::vector<std::uint64_t> MemberTable(lua_State* L) { return IdTable(L, -1); }

// main:ReqLeaveDiscuss(discussId)
int ReqLeaveDiscuss(lua_State* L) {
  if (DiscussService* discuss = Discuss(L)) discuss->ReqLeaveDiscuss(IdArg(L, 2));
  return 0;
}

// main:CppToLuaDiscussMembersID(discussId) -> member ids; nil for an unknown discussion
int CppToLuaDiscussMembersID(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const auto members = discuss->MembersOf(IdArg(L, 2));
  if (!members) {
    lua_pushnil(L);
    return 1;
  }
  std::vector<std::uint64_t> ids;
  for (const DiscussMemberRecord& m : *members) ids.push_back(m.member_id);
  PushIdArray(L, ids);
  return 1;
}

// main:CreateDiscuss(topic, {ids}): the user is a member anyway and is not listed
int CreateDiscuss(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const std::uint64_t me = GetCurrentUserId();
  std::vector<std::uint64_t> ids;
  for (const std::uint64_t id : MemberTable(L)) {
    if (id != me) ids.push_back(id);
  }
  discuss->CreateDiscuss(TextArg(L, 2), ids);
  return 0;
}

// main:JudgeIsMyDiscuss(discussId) -> boolean
int JudgeIsMyDiscuss(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  lua_pushboolean(L, discuss->JudgeIsMyDiscuss(IdArg(L, 2)) != 0);
  return 1;
}

// main:RemoveDiscussMember(discussId, memberId)
int RemoveDiscussMember(lua_State* L) {
  if (DiscussService* discuss = Discuss(L)) discuss->RemoveDiscussMember(IdArg(L, 2), IdArg(L, 3));
  return 0;
}

// main:RemoveDiscuss(discussId)
int RemoveDiscuss(lua_State* L) {
  if (DiscussService* discuss = Discuss(L)) discuss->RemoveDiscuss(IdArg(L, 2));
  return 0;
}

// main:CppToLuaDiscussList() -> {id, name} of the user's discussions in ascending id
int CppToLuaDiscussList(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const auto infos = discuss->Infos();
  lua_createtable(L, static_cast<int>(infos.size()), 0);
  int index = 0;
  for (const auto& [id, d] : infos) {
    lua_createtable(L, 0, 2);
    SetId(L, "id", d.discuss_id());
    SetText(L, "name", d.discuss_topic());
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaDiscussMemList(discussId) -> {id} records; empty for an unknown discussion
int CppToLuaDiscussMemList(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const auto members = discuss->MembersOf(IdArg(L, 2));
  lua_newtable(L);
  if (!members) return 1;
  int index = 0;
  for (const DiscussMemberRecord& m : *members) {
    lua_createtable(L, 0, 1);
    SetId(L, "id", m.member_id);
    StoreElement(L, ++index);
  }
  return 1;
}

void PushDiscuss(lua_State* L, const DiscussInfoRecord& d) {
  lua_createtable(L, 0, 4);
  SetId(L, "id", d.discuss_id());
  SetId(L, "createid", d.create_user_id());
  SetText(L, "name", d.discuss_topic());
  SetId(L, "createtime", static_cast<std::uint64_t>(d.create_time()));
}

// main:CppToLuaDiscuss(discussId) -> the user's discussion, else one known from elsewhere
int CppToLuaDiscuss(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  std::optional<DiscussInfoRecord> found = discuss->Info(id);
  if (!found) found = discuss->CachedInfo(id);
  if (!found) return 0;
  PushDiscuss(L, *found);
  return 1;
}

// main:JudgeDiscussInList(discussId) -> the user's discussion only
int JudgeDiscussInList(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const std::optional<DiscussInfoRecord> found = discuss->Info(IdArg(L, 2));
  if (!found) return 0;
  PushDiscuss(L, *found);
  return 1;
}

// main:CppToLuaDiscussMem(discussId, memberId) -> {id} or nothing
int CppToLuaDiscussMem(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const auto members = discuss->MembersOf(IdArg(L, 2));
  if (!members) return 0;
  const std::uint64_t member = IdArg(L, 3);
  for (const DiscussMemberRecord& m : *members) {
    if (m.member_id != member) continue;
    lua_createtable(L, 0, 1);
    SetId(L, "id", m.member_id);
    return 1;
  }
  return 0;
}

// main:InviteJoinDiscuss(discussId, {ids}): every listed id goes
int InviteJoinDiscuss(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  discuss->InviteJoinDiscuss(id, MemberTable(L));
  return 0;
}

// main:CppToLuaDiscussCount()
int CppToLuaDiscussCount(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  lua_pushnumber(L, static_cast<double>(discuss->DiscussIds().size()));
  return 1;
}

// main:ChangeTopic(discussId, topic)
int ChangeTopic(lua_State* L) {
  if (DiscussService* discuss = Discuss(L)) discuss->ChangeTopic(IdArg(L, 2), TextArg(L, 3));
  return 0;
}

// main:JudgeMeIsDiscussCreater(discussId) -> boolean
int JudgeMeIsDiscussCreater(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  lua_pushboolean(L, discuss->JudgeMeIsDiscussCreater(IdArg(L, 2)) != 0);
  return 1;
}

// main:JudgeDiscussIsExist({ids}) -> the discussion of exactly these members, or 0
int JudgeDiscussIsExist(lua_State* L) {
  DiscussService* discuss = Discuss(L);
  if (discuss == nullptr) return 0;
  PushId(L, discuss->JudgeDiscussIsExist(MemberTable(L)));
  return 1;
}

// main:FindDiscuss(discussId): asks for the discussion's info
int FindDiscuss(lua_State* L) {
  if (DiscussService* discuss = Discuss(L)) discuss->ReqDiscussBasicInfo(IdArg(L, 2));
  return 0;
}

}  // namespace

const LRT_MethodEntry kMainDllDiscussMethods[] = {
    {"ReqLeaveDiscuss", ReqLeaveDiscuss, nullptr},
    {"CppToLuaDiscussMembersID", CppToLuaDiscussMembersID, nullptr},
    {"CreateDiscuss", CreateDiscuss, nullptr},
    {"JudgeIsMyDiscuss", JudgeIsMyDiscuss, nullptr},
    {"RemoveDiscussMember", RemoveDiscussMember, nullptr},
    {"RemoveDiscuss", RemoveDiscuss, nullptr},
    {"CppToLuaDiscussList", CppToLuaDiscussList, nullptr},
    {"CppToLuaDiscussMemList", CppToLuaDiscussMemList, nullptr},
    {"CppToLuaDiscuss", CppToLuaDiscuss, nullptr},
    {"CppToLuaDiscussMem", CppToLuaDiscussMem, nullptr},
    {"InviteJoinDiscuss", InviteJoinDiscuss, nullptr},
    {"CppToLuaDiscussCount", CppToLuaDiscussCount, nullptr},
    {"ChangeTopic", ChangeTopic, nullptr},
    {"JudgeMeIsDiscussCreater", JudgeMeIsDiscussCreater, nullptr},
    {"JudgeDiscussIsExist", JudgeDiscussIsExist, nullptr},
    {"FindDiscuss", FindDiscuss, nullptr},
    {"JudgeDiscussInList", JudgeDiscussInList, nullptr},
    {nullptr, nullptr, nullptr},
};
