// "Orvane.OvLogin.Obj": the login window attaches its result listeners and hands over
// the login it is about to start.
#include <string>
#include <string_view>

#include "app/main_object/MainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/main_object/current_login.h"
#include "uiengine/lua_runtime.h"
#include "uiengine/lua_values.h"

namespace {

// Every script reference to the login object resolves to the one OvLogin instance; the getter's
// argument is ignored.
void* GetLogin(void*) { return &OvLogin::instance(); }

// login:AttachResultListener(name, function)
int AttachResultListener(lua_State* L) {
  // Index 1 must be an object of kLoginClassName; if it is not, or index 3 is not a function,
  // nothing is attached.
  auto* login = static_cast<OvLogin*>(uiengine::ObjectAt(L, 1, kLoginClassName));
  if (login == nullptr || !lua_isfunction(L, 3)) return 0;
  const std::string name = TextArg(L, 2);
  lua_pushvalue(L, 3);
  // luaL_ref pops the copy pushed above and keeps the function in the registry. LuaListener later
  // fetches it by this reference.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  login->AttachListener(L, reference, OvLogin::LuaListener, name);
  return 0;
}

// login:SaveLoginInfo(userId, password, isSavePassword, isAutoLogin, status); self unread
int SaveLoginInfo(lua_State* L) {
  const auto user_id = static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 2)));
  const std::string password = TextArg(L, 3);
  const int save = IntFromScript(lua_tonumber(L, 4));
  const int autologin = IntFromScript(lua_tonumber(L, 5));
  const int status = IntFromScript(lua_tonumber(L, 6));
  // The auto-login value (index 5) is passed before the save value (index 4).
  OvLogin::instance().SetLoginInfo(user_id, password, autologin, save, status);
  return 0;
}

// login:RemoveAllListener()
int RemoveAllListener(lua_State* L) {
  auto* login = static_cast<OvLogin*>(uiengine::ObjectAt(L, 1, kLoginClassName));
  if (login != nullptr) login->RemoveAllListeners();
  return 0;
}

const LRT_MethodEntry kLoginMethods[] = {
    {"AttachResultListener", AttachResultListener, nullptr},
    {"SaveLoginInfo", SaveLoginInfo, nullptr},
    {"RemoveAllListener", RemoveAllListener, nullptr},
    {nullptr, nullptr, nullptr},
};

// The five sub names that count as a login outcome; any other sub name of WM_LOGIN_DONE_MSG
// reaches no script.
bool IsLoginOutcome(std::string_view sub_name) {
  return sub_name == "WM_REPEAT_LOGIN_REMIND" || sub_name == "WM_REPEAT_LOGIN_NOTICE" ||
         sub_name == "WM_ENTERPRISE_LIMITED_MSG" || sub_name == "WM_LOGIN_DONE_MSG" || sub_name == "WM_USER_ERROR";
}

}  // namespace

// The stack top is saved here and restored at the end, so the stack is the same height afterwards
// whichever branch ran or whatever the call left behind.
void OvLogin::LuaListener(void* lua_state, int reference, const UiEvent* event) {
  auto* L = static_cast<lua_State*>(lua_state);
  const int top = lua_gettop(L);
  if (event->name == "WM_LOGIN_DONE_MSG" && IsLoginOutcome(event->sub_name)) {
    if (event->sub_name == "WM_USER_ERROR") {
      // On WM_USER_ERROR, the title goes back to the logged-out one before the script hears of it.
      if (MainDll* main = MainDll::GetInstance()) main->SetWindowTitle(kLoggedOutTitle);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_pushlstring(L, event->sub_name.data(), event->sub_name.size());
    LRT_LuaCall(L, 1, 0, u"LuaMainDll::LuaListener");
  } else if (event->name == "WM_CONNECT_TIMEOUT") {
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    // On a time-out, the listener gets the current user id instead of a sub name.
    lua_pushnumber(L, IdToScript(static_cast<std::int64_t>(GetCurrentUserId())));
    LRT_LuaCall(L, 1, 0, u"LuaMainDll::LuaListener");
  }
  lua_settop(L, top);
}

// A null environment registers nothing.
void RegisterLoginObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetLogin, nullptr, kLoginObjName, kLoginClassName, kLoginMethods, nullptr});
}
