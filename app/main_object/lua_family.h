// What the method families of "Orvane.MainDll.Class" share: reading ids, numbers and
// id tables from the stack, building record tables, and reaching a service of the
// login in force. Every method returns no values when the object or the service it
// needs is missing, so a script calling before any login gets its failure value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_object/LuaMainDll.h"
#include "app/main_object/MainDll.h"
#include "app/main_object/lua_args.h"

namespace lua_family {

inline std::uint64_t IdArg(lua_State* L, int index) { return static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, index))); }
inline std::int32_t IntArg(lua_State* L, int index) { return IntFromScript(lua_tonumber(L, index)); }
inline std::uint32_t UIntArg(lua_State* L, int index) { return static_cast<std::uint32_t>(IntArg(L, index)); }

inline void PushId(lua_State* L, std::uint64_t id) { lua_pushnumber(L, IdToScript(static_cast<std::int64_t>(id))); }

// Fields of the record table on the stack top.
inline void SetNumber(lua_State* L, const char* key, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}
inline void SetId(lua_State* L, const char* key, std::uint64_t id) { SetNumber(L, key, IdToScript(static_cast<std::int64_t>(id))); }
inline void SetText(lua_State* L, const char* key, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  lua_setfield(L, -2, key);
}

// The ids as an array from 1, in their order.
inline void PushIdArray(lua_State* L, const std::vector<std::uint64_t>& ids) {
  lua_createtable(L, static_cast<int>(ids.size()), 0);
  int index = 0;
  for (const std::uint64_t id : ids) {
    PushId(L, id);
    lua_rawseti(L, -2, ++index);
  }
}

// Appends the element table on the stack top to the array below it, at `index`.
inline void StoreElement(lua_State* L, int index) { lua_rawseti(L, -2, index); }

// The values of the table at `index`, each read as a 64-bit id, in lua_next order; keys
// are ignored. Nothing when no table stands there.
inline std::vector<std::uint64_t> IdTable(lua_State* L, int index) {
  std::vector<std::uint64_t> ids;
  if (!lua_istable(L, index)) return ids;
  const int table = index < 0 ? lua_gettop(L) + index + 1 : index;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    ids.push_back(static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, -1))));
    lua_pop(L, 1);
  }
  return ids;
}

// Membership flows of groups and enterprises: 1 apply, 2 application accepted, 3 refused,
// 4 invite, 5 invitation accepted, 6 refused. The joining user and the other party: the
// user applies alone; an applicant or invitee joins with the user as the other party; the
// user joins on an inviter's invitation.
enum JoinKind : std::uint32_t { kApply = 1, kApplyAgree, kApplyRefuse, kInvite, kInviteAgree, kInviteRefuse };
struct JoinParties {
  std::uint64_t joining;
  std::uint64_t other;
};
inline JoinParties PartiesOf(JoinKind kind, std::uint64_t me, std::uint64_t other_user) {
  if (kind == kApply) return {me, 0};
  if (kind == kInviteAgree || kind == kInviteRefuse) return {me, other_user};
  return {other_user, me};
}

// The service of the login in force through the object at index 1; null when either is missing.
template <typename Service>
Service* ServiceOf(lua_State* L, Service* (MainDll::*getter)() const) {
  MainDll* main = LuaMainDll::Self(L);
  return main != nullptr ? (main->*getter)() : nullptr;
}

}  // namespace lua_family
