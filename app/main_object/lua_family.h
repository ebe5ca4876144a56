// What the method families of "Orvane.MainDll.Class" share beyond the Lua values of
// uiengine/lua_values.h: the membership flows and reaching a service of the login in
// force. Every method returns no values when the object or the service it needs is
// missing, so a script calling before any login gets its failure value.
#pragma once

#include <cstdint>

#include "app/main_object/LuaMainDll.h"
#include "app/main_object/MainDll.h"
#include "uiengine/lua_values.h"

namespace lua_family {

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
