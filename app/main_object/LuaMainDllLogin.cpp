// The scripts' login methods: log in (also as a guest), keep the login text for
// re-login, return to the logged-out state, log out, and ask for offline notices.
#include "app/main_object/LuaMainDll.h"

#include <cctype>
#include <string>

#include "app/main_object/MainDll.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/UserService.h"
#include "uiengine/lua_values.h"

namespace {

// The run of decimal digits after whatever comes before the first one; none gives 0.
std::uint64_t UserIdFromText(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  std::uint64_t id = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    id = id * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  return id;
}

// main:JudgeUserIdentify(user id text, login text, mode)
int JudgeUserIdentify(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  const bool has_id = lua_isstring(L, 2) != 0;
  const std::string id_text = TextArg(L, 2);
  const std::string login_text = TextArg(L, 3);
  const int mode = IntFromScript(lua_tonumber(L, 4));
  main->SetWindowTitle(id_text);
  const std::uint64_t user_id = has_id ? UserIdFromText(id_text) : static_cast<std::uint64_t>(-1);
  main->Login(user_id, login_text, mode);
  return 0;
}

// main:GetExperienceInfo(): a guest login.
int GetExperienceInfo(lua_State* L) {
  if (MainDll* main = LuaMainDll::Self(L)) main->ExperienceLogin();
  return 0;
}

// SaveLoginInfo(_, login text, value A, value B): index 1 is never read.
int SaveLoginInfo(lua_State* L) {
  const std::string text = TextArg(L, 3);
  const int a = IntFromScript(lua_tonumber(L, 4));
  const int b = IntFromScript(lua_tonumber(L, 5));
  MainDll* main = MainDll::GetInstance();
  if (main == nullptr) return 0;
  if (UserService* user = main->GetUserService()) user->SaveLoginInfo(text.substr(0, kLoginTextSize), a, b);
  return 0;
}

// main:ReturnInitStatus(): the client closes and stays logged out.
int ReturnInitStatus(lua_State* L) {
  if (MainDll* main = LuaMainDll::Self(L)) main->StopClient();
  return 0;
}

// main:LogOutReq(): tells the servers and ends the program's loop.
int LogOutReq(lua_State* L) {
  if (MainDll* main = LuaMainDll::Self(L)) main->LogOut();
  return 0;
}

int ReqOfflineNotice(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  if (UserService* user = main->GetUserService()) user->ReqOfflineNotice();
  if (GroupService* group = main->GetGroupService()) group->ReqOfflineNotice();
  if (EnterpriseService* enterprise = main->GetEnterpriseService()) enterprise->ReqOfflineNotice();
  if (DiscussService* discuss = main->GetDiscussService()) discuss->ReqOfflineNotice();
  return 0;
}

int ReqOfflineMessageFile(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  if (UserService* user = main->GetUserService()) user->ReqOfflineMessageFile();
  return 0;
}

int GetGuestStatus(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  if (UserService* user = main->GetUserService()) user->GetGuestStatus();
  return 0;
}

}  // namespace

const LRT_MethodEntry kMainDllLoginMethods[] = {
    {"GetExperienceInfo", GetExperienceInfo, nullptr},
    {"JudgeUserIdentify", JudgeUserIdentify, nullptr},
    {"SaveLoginInfo", SaveLoginInfo, nullptr},
    {"ReturnInitStatus", ReturnInitStatus, nullptr},
    {"LogOutReq", LogOutReq, nullptr},
    {"ReqOfflineNotice", ReqOfflineNotice, nullptr},
    {"ReqOfflineMessageFile", ReqOfflineMessageFile, nullptr},
    {"GetGuestStatus", GetGuestStatus, nullptr},
    {nullptr, nullptr, nullptr},
};
