/*
 * Binds OrvaneRemoteAssist's script calls to a global Lua object whose methods find their
 * controller in argument 1 through uiengine::ObjectAt. Each method does nothing, or answers
 * "failed" for CheckEnv, when that object is absent. Both registrations share one method table and
 * differ only in where the object's pointer comes from: the process singleton or a controller
 * given by the caller. OnEvent keeps the script function in the Lua registry and hands the
 * controller a listener that calls it and later frees the reference.
 */
#include "remoteassist/LuaRemoteAssist.h"

#include <string>

#include "remoteassist/OrvaneRemoteAssist.h"
#include "uiengine/lua_values.h"

namespace {

// The singleton is built on the first call, so registering does not create it.
void* GetShippedController(void*) { return &OrvaneRemoteAssist::GetInstance(); }
// Returns the pointer passed at registration unchanged.
void* GetGivenController(void* controller) { return controller; }

OrvaneRemoteAssist* Self(lua_State* L) {
  return static_cast<OrvaneRemoteAssist*>(uiengine::ObjectAt(L, 1, kRemoteAssistClassName));
}

// Ids cross as Lua numbers read as signed 64-bit values, so ids past 2^31 survive.
std::uint64_t PeerArg(lua_State* L, int index) {
  return static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, index)));
}

// obj:SendAssistApply(peerId)
int SendAssistApply(lua_State* L) {
  OrvaneRemoteAssist* self = Self(L);
  if (self == nullptr) return 0;
  const std::uint64_t peer = PeerArg(L, 2);
  self->SendAssistApply(peer);
  return 0;
}

// obj:SendAssistCommand(peerId, code)
int SendAssistCommand(lua_State* L) {
  OrvaneRemoteAssist* self = Self(L);
  if (self == nullptr) return 0;
  const std::uint64_t peer = PeerArg(L, 2);
  // The code goes through the script's number type and IntFromScript, the same conversion the
  // other numeric arguments get.
  const int code = IntFromScript(lua_tonumber(L, 3));
  self->SendAssistCommand(peer, code);
  return 0;
}

// obj:CheckEnv(peerId) -> "success" or the reason a session cannot start
int CheckEnv(lua_State* L) {
  OrvaneRemoteAssist* self = Self(L);
  if (self == nullptr) {
    lua_pushstring(L, "failed");
    return 1;
  }
  const std::uint64_t peer = PeerArg(L, 2);
  // CheckEnv leaves text untouched when a session can start, so the preset "success" is then the
  // answer.
  std::string text = "success";
  self->CheckEnv(peer, &text);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// obj:OnEvent(name, function)
int OnEvent(lua_State* L) {
  OrvaneRemoteAssist* self = Self(L);
  // A third argument that is not a function is ignored with no error raised.
  if (self == nullptr || !lua_isfunction(L, 3)) return 0;
  const std::string name = TextArg(L, 2);
  lua_pushvalue(L, 3);
  // luaL_ref pops the copied function and pins it in the registry until release unrefs it.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  AssistListener listener;
  listener.name = name;
  listener.call = [L, reference](const AssistEvent& event) {
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    // The listener gets exactly one argument: the text when has_text is set, otherwise the number
    // converted by IdToScript.
    if (event.has_text) {
      lua_pushlstring(L, event.text.data(), event.text.size());
    } else {
      lua_pushnumber(L, IdToScript(event.number));
    }
    LRT_LuaCall(L, 1, 0, u"LuaRemoteAssist::LuaListener");
    // Restores the saved stack top so whatever the call leaves does not pile up across events.
    lua_settop(L, top);
  };
  listener.release = [L, reference] { luaL_unref(L, LUA_REGISTRYINDEX, reference); };
  self->AddListener(std::move(listener));
  return 0;
}

// The all-null entry ends the table.
const LRT_MethodEntry kMethods[] = {
    {"SendAssistApply", SendAssistApply, nullptr},
    {"SendAssistCommand", SendAssistCommand, nullptr},
    {"CheckEnv", CheckEnv, nullptr},
    {"OnEvent", OnEvent, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterRemoteAssistObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetShippedController, nullptr, kRemoteAssistObjName, kRemoteAssistClassName, kMethods,
                              nullptr});
}

void RegisterRemoteAssistObjFor(LRT_Env* env, OrvaneRemoteAssist* controller) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetGivenController, controller, kRemoteAssistObjName, kRemoteAssistClassName, kMethods,
                              nullptr});
}
