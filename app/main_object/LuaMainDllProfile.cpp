// The own profile, mood, avatar and online status; user lookups; the servers' online
// states and the cached ones; and the name under which a user is shown.
#include <optional>
#include <string>
#include <vector>

#include "app/main_object/current_login.h"
#include "app/main_object/lua_family.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/UserService.h"
#include "app/services/user_records.h"
#include "talk_base/wire/PacketWriter.h"
#include "talk_base/wire/little_endian.h"

namespace {

using namespace lua_family;
using namespace uiengine;

// Own-profile body offsets the twelve values of UpdataMyInfo go to, in argument order:
// nick name, sex, signature, industry, birth year, month and day, education, hobby,
// home town, blog, mail.
struct ProfileField {
  std::size_t offset;
  std::size_t width;  // 0 for a 32-bit number
};
constexpr ProfileField kMyInfoFields[] = {
    {kProfileNickOffset, kNameWidth}, {53, 0}, {69, 300}, {429, 0}, {57, 0}, {61, 0}, {65, 0}, {892, 0}, {737, 20}, {1313, 0}, {1159, 150}, {433, 40},
};

// Texts are cut on a character boundary, not inside one, before they fill their field.
void PutText(std::span<std::uint8_t> body, std::size_t at, std::size_t width, const std::string& text) {
  packet::PacketWriter out(body);
  out.Seek(at);
  out.FixedText(CutUtf8(text, width), width);
}

// main:UpdataMyInfo(nick, sex, signature, industry, year, month, day, education, hobby,
// hometown, blog, mail): the own profile with these values goes out; the rest as cached.
int UpdataMyInfo(lua_State* L) {
  UserService* user = ServiceOf(L, &MainDll::GetUserService);
  if (user == nullptr) return 0;
  UserInfoRecord own = user->OwnProfile();
  std::span<std::uint8_t> body = own.mutable_body();
  // The id is the current user's, whatever the cached record held.
  const std::uint64_t me = GetCurrentUserId();
  packet::StoreLittleAt(body, 0, 8, me);
  int index = 2;
  for (const ProfileField& field : kMyInfoFields) {
    if (field.width != 0) {
      PutText(body, field.offset, field.width, TextArg(L, index));
    } else {
      packet::StoreLittleAt(body, field.offset, 4, UIntArg(L, index));
    }
    ++index;
  }
  user->UpdataMyInfo(own.body());
  return 0;
}


// main:UserChangeMood(text)
int UserChangeMood(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->UserChangeMood(TextArg(L, 2));
  return 0;
}

// main:VerifyUseridIsExistReq(userId)
int VerifyUseridIsExistReq(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->VerifyUseridIsExistReq(IdArg(L, 2));
  return 0;
}

// main:UpdataAvatar(number, path, kind)
int UpdataAvatar(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->UpdataAvatar(UIntArg(L, 2), TextArg(L, 3), UIntArg(L, 4));
  return 0;
}

// main:CppToLuaUserStatus(userId) -> the first cached status of the user, group and
// enterprise services, or nothing
int CppToLuaUserStatus(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  UserService* user = main->GetUserService();
  GroupService* group = main->GetGroupService();
  EnterpriseService* enterprise = main->GetEnterpriseService();
  if (user == nullptr || group == nullptr || enterprise == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  int status = user->GetUserStatus(id);
  if (status == -1) status = group->GetUserStatus(id);
  if (status == -1) status = enterprise->GetUserStatus(id);
  if (status == -1) return 0;
  lua_pushnumber(L, status);
  return 1;
}

// main:ReqGroupOnlineStatus(groupId)
int ReqGroupOnlineStatus(lua_State* L) {
  if (GroupService* group = ServiceOf(L, &MainDll::GetGroupService)) group->ReqGroupOnlineStatus(IdArg(L, 2));
  return 0;
}

// main:ReqEnterOnlineStatus()
int ReqEnterOnlineStatus(lua_State* L) {
  if (EnterpriseService* enterprise = ServiceOf(L, &MainDll::GetEnterpriseService)) enterprise->ReqEnterOnlineStatus();
  return 0;
}

// main:ReqDeptOnlineStatus(deptId)
int ReqDeptOnlineStatus(lua_State* L) {
  if (EnterpriseService* enterprise = ServiceOf(L, &MainDll::GetEnterpriseService)) enterprise->ReqDeptOnlineStatus(IdArg(L, 2));
  return 0;
}

// main:ReqPersonalOnlineStatus(userId)
int ReqPersonalOnlineStatus(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->ReqPersonalOnlineStatus(IdArg(L, 2));
  return 0;
}

// main:UserOnlineStatusChange(status)
int UserOnlineStatusChange(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->UserOnlineStatusChange(IntArg(L, 2), 1);
  return 0;
}

// main:FindFriends(userId): asks for that user's profile
int FindFriends(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->FindFriends(IdArg(L, 2));
  return 0;
}

// main:UserFuzzySearch(text, a, b, c, d)
int UserFuzzySearch(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) {
    user->UserFuzzySearch(TextArg(L, 2), UIntArg(L, 3), UIntArg(L, 4), UIntArg(L, 5), UIntArg(L, 6));
  }
  return 0;
}

// main:ReqUserCompanyCard(userId)
int ReqUserCompanyCard(lua_State* L) {
  if (EnterpriseService* enterprise = ServiceOf(L, &MainDll::GetEnterpriseService)) enterprise->ReqUserCompanyCard(IdArg(L, 2));
  return 0;
}

// main:ClearFriendStatus(): users shown present go offline, and the cache empties
int ClearFriendStatus(lua_State* L) {
  if (UserService* user = ServiceOf(L, &MainDll::GetUserService)) user->ClearFriendStatus();
  return 0;
}

// main:ReqDiscussOnlineStatus(discussId)
int ReqDiscussOnlineStatus(lua_State* L) {
  if (DiscussService* discuss = ServiceOf(L, &MainDll::GetDiscussService)) discuss->ReqDiscussOnlineStatus(IdArg(L, 2));
  return 0;
}

// Display names. Each source is read from a copy its service made under its own lock,
// so no two services' locks are ever held together.
enum class NameSource { kMember, kNote, kNick };

std::string NameFrom(MainDll* main, NameSource source, std::uint64_t id) {
  switch (source) {
    case NameSource::kMember:
      if (EnterpriseService* enterprise = main->GetEnterpriseService()) return enterprise->MemberName(id);
      break;
    case NameSource::kNote:
      if (UserService* user = main->GetUserService()) {
        for (const FriendRecord& f : user->Friends()) {
          if (f.friend_id == id && !f.note_name.empty()) return f.note_name;
        }
      }
      break;
    case NameSource::kNick:
      if (UserService* user = main->GetUserService()) {
        if (const std::optional<UserInfoRecord> profile = user->Profile(id)) return profile->nick_name();
      }
      break;
  }
  return {};
}

// The first non-empty name of the three sources in this order, or the id itself.
int PushDisplayName(lua_State* L, NameSource first, NameSource second, NameSource third) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  for (const NameSource source : {first, second, third}) {
    const std::string name = NameFrom(main, source, id);
    if (!name.empty()) {
      lua_pushlstring(L, name.data(), name.size());
      return 1;
    }
  }
  PushId(L, id);
  return 1;
}

int CppToLuaGetFriendTrueName(lua_State* L) {
  return PushDisplayName(L, NameSource::kMember, NameSource::kNote, NameSource::kNick);
}
int CppToLuaGetFriendRemarkName(lua_State* L) {
  return PushDisplayName(L, NameSource::kNote, NameSource::kMember, NameSource::kNick);
}
int CppToLuaGetFriendNickName(lua_State* L) {
  return PushDisplayName(L, NameSource::kNick, NameSource::kNote, NameSource::kMember);
}
int CppToLuaGetFriendName(lua_State* L) {
  return PushDisplayName(L, NameSource::kMember, NameSource::kNick, NameSource::kNote);
}

}  // namespace

const LRT_MethodEntry kMainDllProfileMethods[] = {
    {"UpdataMyInfo", UpdataMyInfo, nullptr},
    {"UserChangeMood", UserChangeMood, nullptr},
    {"VerifyUseridIsExistReq", VerifyUseridIsExistReq, nullptr},
    {"UpdataAvatar", UpdataAvatar, nullptr},
    {"CppToLuaUserStatus", CppToLuaUserStatus, nullptr},
    {"ReqGroupOnlineStatus", ReqGroupOnlineStatus, nullptr},
    {"ReqEnterOnlineStatus", ReqEnterOnlineStatus, nullptr},
    {"ReqDeptOnlineStatus", ReqDeptOnlineStatus, nullptr},
    {"ReqPersonalOnlineStatus", ReqPersonalOnlineStatus, nullptr},
    {"UserOnlineStatusChange", UserOnlineStatusChange, nullptr},
    {"FindFriends", FindFriends, nullptr},
    {"UserFuzzySearch", UserFuzzySearch, nullptr},
    {"ReqUserCompanyCard", ReqUserCompanyCard, nullptr},
    {"ClearFriendStatus", ClearFriendStatus, nullptr},
    {"ReqDiscussOnlineStatus", ReqDiscussOnlineStatus, nullptr},
    {"CppToLuaGetFriendTrueName", CppToLuaGetFriendTrueName, nullptr},
    {"CppToLuaGetFriendRemarkName", CppToLuaGetFriendRemarkName, nullptr},
    {"CppToLuaGetFriendNickName", CppToLuaGetFriendNickName, nullptr},
    {"CppToLuaGetFriendName", CppToLuaGetFriendName, nullptr},
    {nullptr, nullptr, nullptr},
};
