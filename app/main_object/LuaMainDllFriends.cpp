// Friend teams and friends: the user service's requests and readers of its team map
// and friend list.
#include <map>
#include <vector>

#include "app/main_object/lua_family.h"
#include "app/services/UserService.h"

namespace {

using namespace lua_family;
using namespace uiengine;

// Team id for the stranger team. CppToLuaFriendID leaves out friends in this team and in
// kBlacklistTeam, while CppToLuaFriendList and CppToLuaTeamMembers keep them.
constexpr std::uint32_t kStrangerTeam = 3000000;
constexpr std::uint32_t kBlacklistTeam = 4000000;

// Each binding in this file returns no values to Lua when this lookup yields null.
UserService* User(lua_State* L) { return ServiceOf(L, &MainDll::GetUserService); }

// Pushes a new three-field table for one team and leaves it on the stack for the caller to store.
void PushTeam(lua_State* L, const TeamRecord& team) {
  lua_createtable(L, 0, 3);
  SetNumber(L, "id", team.team_id);
  SetText(L, "name", team.team_name);
  // isLock carries the record's changeable value unchanged.
  SetNumber(L, "isLock", team.changeable);
}

// main:UserTeamNameUpdata(teamId, name): sent only for a team in the map
int UserTeamNameUpdata(lua_State* L) {
  if (UserService* user = User(L)) user->UserTeamNameUpdata(UIntArg(L, 2), TextArg(L, 3));
  return 0;
}

// main:UserAddTeam(name, teamId)
int UserAddTeam(lua_State* L) {
  // Lua passes the name first and the team id second. The service takes the id first, so slots 3
  // and 2 are read in swapped order here.
  if (UserService* user = User(L)) user->UserAddTeam(UIntArg(L, 3), TextArg(L, 2));
  return 0;
}

// main:UserDeleteTeam(teamId)
int UserDeleteTeam(lua_State* L) {
  if (UserService* user = User(L)) user->UserDeleteTeam(UIntArg(L, 2));
  return 0;
}

// main:CppToLuaTeamList() -> every team in ascending id
int CppToLuaTeamList(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  // Teams() is held as a local std::map keyed by team id, so iteration yields ascending ids.
  const std::map<std::uint32_t, TeamRecord> teams = user->Teams();
  // Sized for the array part, since the entries go to indices 1 to n.
  lua_createtable(L, static_cast<int>(teams.size()), 0);
  int index = 0;
  for (const auto& [id, team] : teams) {
    PushTeam(L, team);
    // The pre-increment numbers entries from 1, the first Lua array index, so the result is a
    // sequence.
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaTeam(teamId) -> the team, or nothing
int CppToLuaTeam(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  const std::map<std::uint32_t, TeamRecord> teams = user->Teams();
  // Slot 2 is read as an unsigned team id. A team missing from the map returns no value.
  const auto it = teams.find(UIntArg(L, 2));
  if (it == teams.end()) return 0;
  PushTeam(L, it->second);
  return 1;
}

// main:CppToLuaTeamCount()
int CppToLuaTeamCount(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  lua_pushnumber(L, user->GetTeamCount());
  return 1;
}

// main:UserFriendTeamChange(friendId, teamId)
int UserFriendTeamChange(lua_State* L) {
  if (UserService* user = User(L)) user->UserFriendTeamChange(IdArg(L, 2), UIntArg(L, 3));
  return 0;
}

// main:UserFriendDelete(friendId)
int UserFriendDelete(lua_State* L) {
  if (UserService* user = User(L)) user->UserFriendDelete(IdArg(L, 2));
  return 0;
}

// main:UserFriendNotenameUpdata(friendId, note)
int UserFriendNotenameUpdata(lua_State* L) {
  if (UserService* user = User(L)) user->UserFriendNotenameUpdata(IdArg(L, 2), TextArg(L, 3));
  return 0;
}

// main:CppToLuaFriendID() -> ids of the friends outside the stranger and blacklist teams
int CppToLuaFriendID(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  std::vector<std::uint64_t> ids;
  for (const FriendRecord& f : user->Friends()) {
    // Friends in any other team are kept, including teams that are not in the team map.
    if (f.team_id != kStrangerTeam && f.team_id != kBlacklistTeam) ids.push_back(f.friend_id);
  }
  PushIdArray(L, ids);
  return 1;
}

// main:JudgeIsMyFriend(userId) -> boolean
int JudgeIsMyFriend(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  // Any nonzero answer becomes true.
  lua_pushboolean(L, user->JudgeIsMyFriend(IdArg(L, 2)) != 0);
  return 1;
}

// main:CppToLuaTeamMembers(teamId) -> the team's friends with id, note, ismask, teamid
int CppToLuaTeamMembers(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  const std::uint32_t team = UIntArg(L, 2);
  // A plain new table is used because the number of matches is not known beforehand.
  lua_newtable(L);
  int index = 0;
  for (const FriendRecord& f : user->Friends()) {
    if (f.team_id != team) continue;
    lua_createtable(L, 0, 4);
    SetId(L, "id", f.friend_id);
    SetText(L, "note", f.note_name);
    SetNumber(L, "ismask", f.shield_flag);
    // teamid always equals the requested team, since other friends were skipped above.
    SetNumber(L, "teamid", f.team_id);
    StoreElement(L, ++index);
  }
  return 1;
}

// main:CppToLuaFriend(friendId) -> the first friend with that id, or nothing
int CppToLuaFriend(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  for (const FriendRecord& f : user->Friends()) {
    // Stops at the first match, so a later entry with the same id is never returned.
    if (f.friend_id != id) continue;
    lua_createtable(L, 0, 4);
    SetId(L, "id", f.friend_id);
    SetNumber(L, "teamid", f.team_id);
    // The note field is named notename here, while CppToLuaTeamMembers calls it note.
    SetText(L, "notename", f.note_name);
    SetNumber(L, "ismask", f.shield_flag);
    return 1;
  }
  return 0;
}

// main:CppToLuaFriendList() -> every friend, strangers and blacklist included
int CppToLuaFriendList(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  const std::vector<FriendRecord> friends = user->Friends();
  lua_createtable(L, static_cast<int>(friends.size()), 0);
  int index = 0;
  for (const FriendRecord& f : friends) {
    // Three fields only: unlike CppToLuaFriend and CppToLuaTeamMembers, there is no ismask.
    lua_createtable(L, 0, 3);
    SetId(L, "id", f.friend_id);
    SetNumber(L, "teamid", f.team_id);
    SetText(L, "notename", f.note_name);
    StoreElement(L, ++index);
  }
  return 1;
}

// main:ApplyAddFriend(userId, teamId, text)
int ApplyAddFriend(lua_State* L) {
  if (UserService* user = User(L)) user->ApplyAddFriend(IdArg(L, 2), UIntArg(L, 3), TextArg(L, 4));
  return 0;
}

// Answers to a friend request: 2 agree, 3 refuse, 4 agree and add back.
constexpr std::uint32_t kAgree = 2;
constexpr std::uint32_t kRefuse = 3;
constexpr std::uint32_t kAgreeAndAdd = 4;

// main:AgreeAddFriend(userId, teamId, text)
int AgreeAddFriend(lua_State* L) {
  // Plain agree and refuse pass 0 as the own-team id and read the text from slot 4. Only
  // AgreeAndAddFriend reads an own team, from slot 4, with its text at slot 5.
  if (UserService* user = User(L)) user->AnswerAddFriend(IdArg(L, 2), UIntArg(L, 3), 0, TextArg(L, 4), kAgree);
  return 0;
}

// main:RefuseAddFriend(userId, teamId, text)
int RefuseAddFriend(lua_State* L) {
  if (UserService* user = User(L)) user->AnswerAddFriend(IdArg(L, 2), UIntArg(L, 3), 0, TextArg(L, 4), kRefuse);
  return 0;
}

// main:AgreeAndAddFriend(userId, teamId, myTeamId, text)
int AgreeAndAddFriend(lua_State* L) {
  if (UserService* user = User(L)) {
    user->AnswerAddFriend(IdArg(L, 2), UIntArg(L, 3), UIntArg(L, 4), TextArg(L, 5), kAgreeAndAdd);
  }
  return 0;
}

// main:CppToLuaUserIsMaskMsg(userId) -> boolean
int CppToLuaUserIsMaskMsg(lua_State* L) {
  UserService* user = User(L);
  if (user == nullptr) return 0;
  // Only an answer of exactly 1 becomes true, and any other value is false.
  lua_pushboolean(L, user->JudgeUserIsMaskMsg(IdArg(L, 2)) == 1);
  return 1;
}

// main:MaskFriendMsg(friendId, flag)
int MaskFriendMsg(lua_State* L) {
  if (UserService* user = User(L)) user->MaskFriendMsg(IdArg(L, 2), UIntArg(L, 3));
  return 0;
}

}  // namespace

// Friend method table ending in a null entry. Its names are added to the same class as the other
// families.
const LRT_MethodEntry kMainDllFriendMethods[] = {
    {"UserTeamNameUpdata", UserTeamNameUpdata, nullptr},
    {"UserAddTeam", UserAddTeam, nullptr},
    {"UserDeleteTeam", UserDeleteTeam, nullptr},
    {"CppToLuaTeamList", CppToLuaTeamList, nullptr},
    {"CppToLuaTeam", CppToLuaTeam, nullptr},
    {"CppToLuaTeamCount", CppToLuaTeamCount, nullptr},
    {"UserFriendTeamChange", UserFriendTeamChange, nullptr},
    {"UserFriendDelete", UserFriendDelete, nullptr},
    {"UserFriendNotenameUpdata", UserFriendNotenameUpdata, nullptr},
    {"CppToLuaFriendID", CppToLuaFriendID, nullptr},
    {"JudgeIsMyFriend", JudgeIsMyFriend, nullptr},
    {"CppToLuaTeamMembers", CppToLuaTeamMembers, nullptr},
    {"CppToLuaFriend", CppToLuaFriend, nullptr},
    {"CppToLuaFriendList", CppToLuaFriendList, nullptr},
    {"ApplyAddFriend", ApplyAddFriend, nullptr},
    {"AgreeAddFriend", AgreeAddFriend, nullptr},
    {"RefuseAddFriend", RefuseAddFriend, nullptr},
    {"AgreeAndAddFriend", AgreeAndAddFriend, nullptr},
    {"CppToLuaUserIsMaskMsg", CppToLuaUserIsMaskMsg, nullptr},
    {"MaskFriendMsg", MaskFriendMsg, nullptr},
    {nullptr, nullptr, nullptr},
};
