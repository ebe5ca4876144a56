// The three record methods that hand the scripts a record of the user service as a Lua
// array: the login identity, the own profile and another user's cached profile.
#include "app/main_object/LuaMainDll.h"

#include <cstring>
#include <optional>
#include <string>

#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "app/services/UserService.h"
#include "app/services/user_records.h"
#include "talk_base/wire/little_endian.h"
#include "uiengine/lua_values.h"

namespace {

constexpr int kStatusOk = 4;
constexpr std::size_t kAvatarTextMin = 5;  // a shorter avatar_url means the stock picture number

// Record offsets of the profile fields the tables carry.
struct ProfileReader {
  const UserInfoRecord& record;
  std::uint64_t U64(std::size_t at) const { return packet::LoadLittleAt(record.bytes(), at, 8); }
  std::uint32_t U32(std::size_t at) const { return static_cast<std::uint32_t>(packet::LoadLittleAt(record.bytes(), at, 4)); }
  std::string Text(std::size_t at, std::size_t width) const {
    const auto* begin = reinterpret_cast<const char*>(record.bytes().data() + at);
    return std::string(begin, strnlen(begin, width));
  }
};

void SetSlotNumber(lua_State* L, int key, double value) {
  lua_pushnumber(L, value);
  lua_rawseti(L, -2, key);
}

void SetSlotText(lua_State* L, int key, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  lua_rawseti(L, -2, key);
}

// Keys 1-18 of a profile table; key 14 is given by the caller.
void PushProfile(lua_State* L, const UserInfoRecord& record, int key14) {
  const ProfileReader r{record};
  lua_createtable(L, 18, 0);
  SetSlotNumber(L, 1, IdToScript(static_cast<std::int64_t>(r.U64(20))));
  SetSlotText(L, 2, r.Text(28, 45));
  SetSlotNumber(L, 3, r.U32(73));
  SetSlotText(L, 4, r.Text(89, 300));
  SetSlotNumber(L, 5, r.U32(449));
  SetSlotNumber(L, 6, static_cast<std::int32_t>(r.U32(77)));
  SetSlotNumber(L, 7, r.U32(912));
  SetSlotText(L, 8, r.Text(757, 20));
  SetSlotNumber(L, 9, r.U32(1333));
  SetSlotNumber(L, 10, r.U32(493));
  SetSlotText(L, 11, r.Text(1179, 150));
  SetSlotText(L, 12, r.Text(453, 40));
  SetSlotText(L, 13, r.Text(389, 60));
  SetSlotNumber(L, 14, key14);
  SetSlotNumber(L, 15, static_cast<std::int32_t>(r.U32(81)));
  SetSlotNumber(L, 16, static_cast<std::int32_t>(r.U32(85)));
  const std::string avatar_url = r.Text(497, 260);
  if (avatar_url.size() >= kAvatarTextMin) {
    SetSlotText(L, 17, avatar_url);
  } else {
    SetSlotNumber(L, 17, r.U32(493));
  }
  SetSlotText(L, 18, r.Text(999, 30));
}

// main:CppToLuaLoginInfo() -> {user id, login digest or guest text, login mode}
int CppToLuaLoginInfo(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  std::string text;
  int mode = 1;
  if (UserService* user = main->GetUserService()) {
    text = user->LoginText();
    if (text.empty()) text = user->ExperienceText();
    mode = user->LoginMode();
  }
  lua_createtable(L, 3, 0);
  SetSlotNumber(L, 1, IdToScript(static_cast<std::int64_t>(GetCurrentUserId())));
  SetSlotText(L, 2, text);
  SetSlotNumber(L, 3, mode);
  return 1;
}

// main:CPPToLuaMyInfo() -> the own profile
int CPPToLuaMyInfo(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  UserService* user = main != nullptr ? main->GetUserService() : nullptr;
  if (user == nullptr) return 0;
  const UserInfoRecord own = user->OwnProfile();  // a copy taken under the service's lock
  const int key14 = main->GetClientStatus() == kStatusOk ? user->LoginMode() : 1;
  PushProfile(L, own, key14);
  return 1;
}

// main:CPPToLuaFriendDetailInfo(userId) -> that user's cached profile, or nothing
int CPPToLuaFriendDetailInfo(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  UserService* user = main != nullptr ? main->GetUserService() : nullptr;
  if (user == nullptr) return 0;
  const auto user_id = static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 2)));
  const std::optional<UserInfoRecord> profile = user->Profile(user_id);
  if (!profile) return 0;
  PushProfile(L, *profile, static_cast<std::int32_t>(ProfileReader{*profile}.U32(77)));
  return 1;
}

}  // namespace

const LRT_MethodEntry kMainDllRecordMethods[] = {
    {"CppToLuaLoginInfo", CppToLuaLoginInfo, nullptr},
    {"CPPToLuaMyInfo", CPPToLuaMyInfo, nullptr},
    {"CPPToLuaFriendDetailInfo", CPPToLuaFriendDetailInfo, nullptr},
    {nullptr, nullptr, nullptr},
};
