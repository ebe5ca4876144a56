/*
 * Binds the single MainDll instance into Lua as a global object whose four methods forward to it,
 * and turns MainDll's events into calls of Lua functions. AttachEvent keeps a registry reference
 * to the Lua function and hands MainDll that reference together with LuaListener. When an event
 * with the attached name fires, LuaListener calls the function with the event's number or text.
 */
#include "updater/LuaMainDll.h"

#include <string>

#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "updater/MainDll.h"

namespace updater {

namespace {

void* GetUpdaterObj(void*) { return MainDll::GetInstance(); }

// Argument 1 is the object; a value that is not of this class gives null, and each method then
// does nothing.
MainDll* Self(lua_State* L) { return static_cast<MainDll*>(uiengine::ObjectAt(L, 1, kUpdaterClassName)); }

// Calls the listener's function with the event's value; an unknown event calls nothing.
void LuaListener(lua_State* L, int reference, const UpdaterEvent& event) {
  const int top = lua_gettop(L);
  int nargs = 0;
  // The function is pushed before the event name is checked; resetting the top removes it again
  // for an unknown name.
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  if (event.name == "update_progress" || event.name == "update_failed") {
    lua_pushnumber(L, event.number);
    nargs = 1;
  } else if (event.name == "update_prompt") {
    const std::string& text = event.text != nullptr ? *event.text : std::string();
    lua_pushlstring(L, text.data(), text.size());
    nargs = 1;
  } else if (event.name != "update_success") {
    lua_settop(L, top);
    return;
  }
  LRT_LuaCall(L, nargs, 0, u"LuaMainDll::LuaListener");
  lua_settop(L, top);
}

// obj:AttachEvent(name, function): a number or anything but a function registers nothing.
int AttachEvent(lua_State* L) {
  MainDll* self = Self(L);
  if (self == nullptr) return 0;
  std::size_t length = 0;
  const char* name = lua_tolstring(L, 2, &length);
  if (name == nullptr || lua_type(L, 3) != LUA_TFUNCTION) return 0;
  lua_pushvalue(L, 3);
  // luaL_ref pops the copy and keeps the function alive in the registry for as long as the
  // reference is held.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  const std::string event(name, length);
  self->AttachEvent(L, reference, event, LuaListener);
  LOG(LS_INFO) << "AttachEvent :" << event;
  return 0;
}

int StartUpdater(lua_State* L) {
  MainDll* self = Self(L);
  if (self != nullptr) self->StartUpdater();
  return 0;
}

int RetryUpdater(lua_State* L) {
  MainDll* self = Self(L);
  // A missing or non-numeric step reads as 0.
  const int step = static_cast<int>(lua_tointeger(L, 2));
  if (self != nullptr) self->RetryUpdater(step);
  return 0;
}

int QuitUpdater(lua_State* L) {
  MainDll* self = Self(L);
  if (self != nullptr) self->QuitUpdater();
  return 0;
}

// The all-null entry ends the table.
const LRT_MethodEntry kMethods[] = {
    {"AttachEvent", AttachEvent, nullptr},
    {"StartUpdater", StartUpdater, nullptr},
    {"RetryUpdater", RetryUpdater, nullptr},
    {"QuitUpdater", QuitUpdater, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterUpdaterObj(LRT_Env* env) {
  if (env == nullptr) return;
  // GetUpdaterObj creates the MainDll instance on first use.
  LRT_RegisterGlobalObj(env, {GetUpdaterObj, nullptr, kUpdaterObjName, kUpdaterClassName, kMethods, nullptr});
}

}  // namespace updater
