// Ordinary groups: the group service's requests, the six join flows and readers of its
// group, member and note tables.
#include <map>
#include <optional>
#include <vector>

#include "app/main_object/current_login.h"
#include "app/main_object/lua_family.h"
#include "app/services/GroupService.h"

namespace {

using namespace lua_family;
using namespace uiengine;

// Every binding below returns no values to Lua when this lookup yields null.
GroupService* Group(lua_State* L) { return ServiceOf(L, &MainDll::GetGroupService); }

// main:ApplyJoinGroup(groupId, text) and main:<flow>(groupId, otherUserId, text)
template <JoinKind kind>
int JoinFlow(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  // As with the enterprise flows, apply reads its text from slot 3, and the other kinds read the
  // other user from slot 3 and the text from slot 4.
  const int text = kind == kApply ? 3 : 4;
  const JoinParties p = PartiesOf(kind, GetCurrentUserId(), kind == kApply ? 0 : IdArg(L, 3));
  // One service call carries all six join flows, and the kind tells them apart.
  group->AddGroupReq(IdArg(L, 2), kind, p.joining, p.other, TextArg(L, text));
  return 0;
}

// main:ReqLeaveGroup(groupId)
int ReqLeaveGroup(lua_State* L) {
  if (GroupService* group = Group(L)) group->ReqLeaveGroup(IdArg(L, 2));
  return 0;
}

// main:UpdataGroupManagerInfo(groupId, userId, flag)
int UpdataGroupManagerInfo(lua_State* L) {
  if (GroupService* group = Group(L)) group->UpdataGroupManagerInfo(IdArg(L, 2), IdArg(L, 3), UIntArg(L, 4));
  return 0;
}

// main:CppToLuaGroupMembersID(groupId) -> member ids; nil for a group with no member list
int CppToLuaGroupMembersID(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  // MembersOf gives an optional list, and an empty optional means no member list is held for that
  // group.
  const auto members = group->MembersOf(IdArg(L, 2));
  if (!members) {
    // Pushes nil as an explicit single result, while the other readers return no value. A script
    // assigning one result sees nil in both cases.
    lua_pushnil(L);
    return 1;
  }
  std::vector<std::uint64_t> ids;
  for (const GroupMemberRecord& m : *members) ids.push_back(m.member_id);
  PushIdArray(L, ids);
  return 1;
}

// main:CreateGroup(name, a, introduction, b)
int CreateGroup(lua_State* L) {
  // Slots 2 to 5 are passed in order, alternating text and number.
  if (GroupService* group = Group(L)) group->CreateGroup(TextArg(L, 2), UIntArg(L, 3), TextArg(L, 4), UIntArg(L, 5));
  return 0;
}

// main:GroupFuzzySearch(text, number)
int GroupFuzzySearch(lua_State* L) {
  if (GroupService* group = Group(L)) group->GroupFuzzySearch(TextArg(L, 2), UIntArg(L, 3));
  return 0;
}

// main:JudgeIsMyGroup(groupId) -> boolean
int JudgeIsMyGroup(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  lua_pushboolean(L, group->JudgeIsMyGroup(IdArg(L, 2)) != 0);
  return 1;
}

// main:GetGroupMyRank(groupId) -> 0 creator, 1 manager, 99 otherwise
int GetGroupMyRank(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  // The same rank lookup as GetGroupMemRank, with the current user in place of slot 3.
  lua_pushnumber(L, group->GetGroupMemRank(IdArg(L, 2), GetCurrentUserId()));
  return 1;
}

// main:GetGroupMemRank(groupId, userId)
int GetGroupMemRank(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  lua_pushnumber(L, group->GetGroupMemRank(IdArg(L, 2), IdArg(L, 3)));
  return 1;
}

// main:RemoveGroupMember(groupId, userId)
int RemoveGroupMember(lua_State* L) {
  if (GroupService* group = Group(L)) group->RemoveGroupMember(IdArg(L, 2), IdArg(L, 3));
  return 0;
}

// main:RemoveGroup(groupId)
int RemoveGroup(lua_State* L) {
  if (GroupService* group = Group(L)) group->RemoveGroup(IdArg(L, 2));
  return 0;
}

// main:FindGroup(groupId): asks for the group's info
int FindGroup(lua_State* L) {
  // Sends the info request and returns no value to Lua.
  if (GroupService* group = Group(L)) group->ReqGroupBasicInfo(IdArg(L, 2));
  return 0;
}

// main:ReqUpdataGroupInfo(groupId, avatar, name, description, industry): the cached
// announcement stays
int ReqUpdataGroupInfo(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  // Only a group with cached info is updated. Its cached announcement fills the last field, so the
  // request carries all fields. An unknown group sends nothing.
  if (const auto info = group->Info(id)) {
    group->ReqUpdataGroupInfo(id, UIntArg(L, 3), TextArg(L, 4), TextArg(L, 5), UIntArg(L, 6), info->group_announcement());
  }
  return 0;
}

// main:GroupUpdataAnnouncement(groupId, text): everything else stays as cached
int GroupUpdataAnnouncement(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  if (const auto info = group->Info(id)) {
    // Avatar and industry are narrowed to 32 bits to match the request's parameters. Only the
    // announcement comes from Lua.
    group->ReqUpdataGroupInfo(id, static_cast<std::uint32_t>(info->group_avatar()), info->group_name(),
                              info->group_introduction(), static_cast<std::uint32_t>(info->group_industry()),
                              TextArg(L, 3));
  }
  return 0;
}

// The five fields shared by the list and single-group readers. Callers add id and createid
// themselves.
void SetGroupFields(lua_State* L, const GroupInfoRecord& g) {
  SetText(L, "name", g.group_name());
  SetNumber(L, "avatar", g.group_avatar());
  SetNumber(L, "industry", g.group_industry());
  SetText(L, "description", g.group_introduction());
  SetText(L, "notice", g.group_announcement());
}

// main:CppToLuaGroupList() -> the user's groups in ascending id
int CppToLuaGroupList(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  // The keys of Infos() go unused, and each entry's id is read from the record itself.
  const auto infos = group->Infos();
  lua_createtable(L, static_cast<int>(infos.size()), 0);
  int index = 0;
  for (const auto& [id, g] : infos) {
    // 7 covers id, the five shared fields and createid.
    lua_createtable(L, 0, 7);
    SetId(L, "id", g.group_id());
    SetGroupFields(L, g);
    SetId(L, "createid", g.create_user_id());
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaGroupMemList(groupId) -> members with id and note; empty for an unknown group
int CppToLuaGroupMemList(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const auto members = group->MembersOf(IdArg(L, 2));
  // The table is pushed before the check, so an unknown group yields an empty table rather than
  // nil.
  lua_newtable(L);
  if (!members) return 1;
  int index = 0;
  for (const GroupMemberRecord& m : *members) {
    lua_createtable(L, 0, 2);
    SetId(L, "id", m.member_id);
    SetText(L, "note", m.note_name);
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaGroup(groupId) -> the user's group, else a group known from elsewhere
// (without createtime), else nothing
int CppToLuaGroup(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  // Info() covers the user's own groups, and CachedInfo is asked only when that lookup misses. own
  // remembers which one answered.
  std::optional<GroupInfoRecord> found = group->Info(id);
  const bool own = found.has_value();
  if (!own) found = group->CachedInfo(id);
  if (!found) return 0;
  lua_createtable(L, 0, 8);
  SetId(L, "id", found->group_id());
  SetId(L, "createid", found->create_user_id());
  SetGroupFields(L, *found);
  // createtime is set only for the user's own groups, so scripts must treat it as optional.
  if (own) SetId(L, "createtime", static_cast<std::uint64_t>(found->create_time()));
  return 1;
}

// main:CppToLuaGroupMem(groupId, memberId) -> {id, notename} or nothing
int CppToLuaGroupMem(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const auto members = group->MembersOf(IdArg(L, 2));
  if (!members) return 0;
  const std::uint64_t member = IdArg(L, 3);
  for (const GroupMemberRecord& m : *members) {
    // Stops at the first matching member, so a later duplicate id is never returned.
    if (m.member_id != member) continue;
    lua_createtable(L, 0, 2);
    SetId(L, "id", m.member_id);
    SetText(L, "notename", m.note_name);
    return 1;
  }
  return 0;
}

// main:ModifyGroupNote(groupId, note)
int ModifyGroupNote(lua_State* L) {
  if (GroupService* group = Group(L)) group->ModifyGroupNote(IdArg(L, 2), TextArg(L, 3));
  return 0;
}

// main:GroupMaskMsg(groupId, flag)
int GroupMaskMsg(lua_State* L) {
  if (GroupService* group = Group(L)) group->GroupMaskMsg(IdArg(L, 2), UIntArg(L, 3));
  return 0;
}

// main:CppToLuaGroupNote(groupId) -> the note, or nothing
int CppToLuaGroupNote(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const auto entry = group->ListEntry(IdArg(L, 2));
  if (!entry) return 0;
  // lua_pushlstring takes an explicit length, so the note keeps any embedded zero bytes.
  lua_pushlstring(L, entry->note.data(), entry->note.size());
  return 1;
}

// main:CppToLuaMyGroupInfo(groupId) -> {note, ismask} or nothing
int CppToLuaMyGroupInfo(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  const auto entry = group->ListEntry(IdArg(L, 2));
  if (!entry) return 0;
  lua_createtable(L, 0, 2);
  SetText(L, "note", entry->note);
  // ismask is the list entry's mask value, passed unchanged as a number.
  SetNumber(L, "ismask", entry->mask);
  return 1;
}

// main:IsMaskGroupMsg(groupId) -> boolean
int IsMaskGroupMsg(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  // Only exactly 1 becomes true, while GroupManagerNumIsOverflow and JudgeMeIsGroupCreater treat
  // any nonzero value as true.
  lua_pushboolean(L, group->IsMaskGroupMsg(IdArg(L, 2)) == 1);
  return 1;
}

// main:GroupManagerNumIsOverflow(groupId) -> all four manager places taken
int GroupManagerNumIsOverflow(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  lua_pushboolean(L, group->JudgeGroupManagerIsOverflow(IdArg(L, 2)) != 0);
  return 1;
}

// main:CppToLuaGroupCount()
int CppToLuaGroupCount(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  // Counts the entries of GroupIds(), not of the Infos() map that CppToLuaGroupList walks.
  lua_pushnumber(L, static_cast<double>(group->GroupIds().size()));
  return 1;
}

// main:JudgeMeIsGroupCreater(groupId) -> boolean
int JudgeMeIsGroupCreater(lua_State* L) {
  GroupService* group = Group(L);
  if (group == nullptr) return 0;
  lua_pushboolean(L, group->JudgeMeIsGroupCreater(IdArg(L, 2)) != 0);
  return 1;
}

}  // namespace

// ApplyJoinGroup stands once: the class keeps one binding per name.
const LRT_MethodEntry kMainDllGroupMethods[] = {
    {"ReqLeaveGroup", ReqLeaveGroup, nullptr},
    {"UpdataGroupManagerInfo", UpdataGroupManagerInfo, nullptr},
    {"CppToLuaGroupMembersID", CppToLuaGroupMembersID, nullptr},
    {"ApplyJoinGroup", JoinFlow<kApply>, nullptr},
    {"CreateGroup", CreateGroup, nullptr},
    {"GroupFuzzySearch", GroupFuzzySearch, nullptr},
    {"JudgeIsMyGroup", JudgeIsMyGroup, nullptr},
    {"GetGroupMyRank", GetGroupMyRank, nullptr},
    {"GetGroupMemRank", GetGroupMemRank, nullptr},
    {"RemoveGroupMember", RemoveGroupMember, nullptr},
    {"RemoveGroup", RemoveGroup, nullptr},
    {"FindGroup", FindGroup, nullptr},
    {"ReqUpdataGroupInfo", ReqUpdataGroupInfo, nullptr},
    {"CppToLuaGroupList", CppToLuaGroupList, nullptr},
    {"CppToLuaGroupMemList", CppToLuaGroupMemList, nullptr},
    {"CppToLuaGroup", CppToLuaGroup, nullptr},
    {"CppToLuaGroupMem", CppToLuaGroupMem, nullptr},
    {"ModifyGroupNote", ModifyGroupNote, nullptr},
    {"GroupMaskMsg", GroupMaskMsg, nullptr},
    {"CppToLuaGroupNote", CppToLuaGroupNote, nullptr},
    {"ApplyRefuseGroup", JoinFlow<kApplyRefuse>, nullptr},
    {"ApplyAgreeGroup", JoinFlow<kApplyAgree>, nullptr},
    {"InviteJoinGroup", JoinFlow<kInvite>, nullptr},
    {"InviteAgreeGroup", JoinFlow<kInviteAgree>, nullptr},
    {"InviteRefuseGroup", JoinFlow<kInviteRefuse>, nullptr},
    {"GroupUpdataAnnouncement", GroupUpdataAnnouncement, nullptr},
    {"IsMaskGroupMsg", IsMaskGroupMsg, nullptr},
    {"GroupManagerNumIsOverflow", GroupManagerNumIsOverflow, nullptr},
    {"CppToLuaMyGroupInfo", CppToLuaMyGroupInfo, nullptr},
    {"CppToLuaGroupCount", CppToLuaGroupCount, nullptr},
    {"JudgeMeIsGroupCreater", JudgeMeIsGroupCreater, nullptr},
    {nullptr, nullptr, nullptr},
};
