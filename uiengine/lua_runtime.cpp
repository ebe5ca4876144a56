// Environments, registrations, pushed objects and protected calls of the engine's Lua runtime.
#include "uiengine/lua_runtime.h"

extern "C" {
#include <lua-cjson.h>  // declares its constructor without C linkage of its own
}

#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/EngineState.h"
#include "uiengine/guarded_function.h"

namespace {

using uiengine::Engine;
using uiengine::PushGuardedFunction;

// registry[kBlocksKey][class name] maps each pushed object (a light userdata) to its block,
// with weak values: a block a script no longer holds may be collected, and is made anew.
constexpr const char* kBlocksKey = "uiengine.blocks";

// An env counts only when it is the engine's current one; a handle kept past UIE_UninitLuaHost no
// longer matches and fails every check.
bool IsDefaultEnv(const LRT_Env* env) { return env != nullptr && env == Engine().env.get(); }

// Pushes the block cache of class_name, making it when missing.
void PushBlockCache(lua_State* L, const char* class_name) {
  // The stack holds the blocks table, then blocks and cache; the final lua_remove drops the blocks
  // table so only the cache is left for the caller.
  lua_getfield(L, LUA_REGISTRYINDEX, kBlocksKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kBlocksKey);
  }
  lua_getfield(L, -1, class_name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, class_name);
  }
  lua_remove(L, -2);
}

}  // namespace

LRT_Env* LRT_CreateEnv(const char* name) { return LRT_GetEnv(name); }

LRT_Env* LRT_GetEnv(const char* name) {
  // Any non-empty name fails; null or "" gives the default environment and counts one more handle.
  if (name != nullptr && *name != '\0') return nullptr;  // only the default environment exists
  LRT_Env* env = uiengine::EnsureDefaultEnv();
  if (env != nullptr) ++env->handles;
  return env;
}

int LRT_ReleaseEnv(LRT_Env* env) {
  // Releasing more often than getting fails instead of going below zero.
  if (!IsDefaultEnv(env) || env->handles == 0) return 1;
  --env->handles;
  return 0;
}

int LRT_RegisterGlobalAPI(LRT_Env* env, const LRT_GlobalAPI& api) {
  if (!IsDefaultEnv(env) || api.name == nullptr || api.func == nullptr) return 1;
  lua_State* L = uiengine::DefaultState();
  // The function is wrapped by the guard, so an exception from api.func becomes a script error;
  // registering the same name again replaces the global.
  PushGuardedFunction(L, api.name, api.func);
  lua_setglobal(L, api.name);
  return 0;
}

int LRT_RegisterGlobalObj(LRT_Env* env, const LRT_GlobalObject& object) {
  if (!IsDefaultEnv(env) || object.getter == nullptr || object.object_name == nullptr ||
      object.class_name == nullptr) {
    return 1;
  }
  uiengine::RegisterClassMethods(uiengine::DefaultState(), object.class_name, object.methods);
  // A second registration under the same object name replaces the getter, user data and class of
  // the first.
  Engine().global_objects[object.object_name] = {object.getter, object.user_data, object.class_name};
  return 0;
}

int LRT_RegisterClass(LRT_Env* env, const char* class_name, const LRT_MethodEntry* methods, const char*, int) {
  if (!IsDefaultEnv(env) || class_name == nullptr) return 1;
  uiengine::RegisterClassMethods(uiengine::DefaultState(), class_name, methods);
  return 0;
}

int LRT_PushObject(lua_State* L, const char* class_name, void* object) {
  if (L == nullptr) return 1;
  if (class_name == nullptr || object == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  luaL_getmetatable(L, class_name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return 1;
  }
  PushBlockCache(L, class_name);  // metatable, cache
  lua_pushlightuserdata(L, object);
  // Keyed by the raw pointer: a hit means a script still holds this object's block, and that same
  // value is returned.
  lua_rawget(L, -2);
  if (lua_isuserdata(L, -1)) {  // metatable, cache, block
    // lua_replace moves the block over the metatable and the pop drops the cache, leaving just the
    // block.
    lua_replace(L, -3);
    lua_pop(L, 1);
    return 0;
  }
  lua_pop(L, 1);
  // A miss, or a block already collected: a new one gets the class metatable at -3 and is stored
  // in the cache before the same reshuffle leaves only the block.
  auto* block = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
  *block = object;
  lua_pushvalue(L, -3);
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, object);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);  // metatable, cache, block
  lua_replace(L, -3);
  lua_pop(L, 1);
  return 0;
}

int LRT_LuaCall(lua_State* L, int nargs, int nresults, const char16_t* context) {
  if (L == nullptr) return 1;
  // The stack needs the function plus nargs arguments: nargs 2 needs at least 3 values.
  if (nargs < 0 || lua_gettop(L) < nargs + 1) {
    uiengine::ReportScriptError(context, "LRT_LuaCall: no function below the arguments");
    return 1;
  }
  const int rc = lua_pcall(L, nargs, nresults, 0);
  if (rc == 0) return 0;
  // The text is taken and the error value popped before ReportScriptError runs, so the stack is
  // clean during the callback.
  std::string text = uiengine::ErrorText(L, -1);
  lua_pop(L, 1);
  uiengine::ReportScriptError(context, std::move(text));
  // The code lua_pcall gave, so a runtime error and a memory error differ for the caller.
  return rc;
}

const char* LRT_GetLastError(lua_State*) { return Engine().last_error.c_str(); }

int LRT_ErrorHandle(LRT_ErrorCallback callback) {
  Engine().error_callback = callback;
  return 0;
}

LRT_Runtime* LRT_GetRuntime(LRT_Env* env, const char* name) {
  if (!IsDefaultEnv(env) || (name != nullptr && *name != '\0')) return nullptr;
  LRT_Runtime* runtime = Engine().runtime.get();
  // Each call counts a handle, matched by LRT_ReleaseRunTime.
  ++runtime->handles;
  return runtime;
}

lua_State* LRT_GetLuaState(LRT_Runtime* runtime) {
  return runtime != nullptr && runtime == Engine().runtime.get() ? runtime->L : nullptr;
}

int LRT_ReleaseRunTime(LRT_Runtime* runtime) {
  if (runtime == nullptr || runtime != Engine().runtime.get() || runtime->handles == 0) return 1;
  --runtime->handles;
  return 0;
}

namespace uiengine {

int GetGlobalObject(lua_State* L) {
  std::size_t len = 0;
  const char* name = luaL_checklstring(L, 1, &len);
  const auto& objects = Engine().global_objects;
  // std::less<> lets the lookup use the string_view without building a string, with embedded zero
  // bytes kept in the match.
  const auto it = objects.find(std::string_view(name, len));
  if (it == objects.end()) {
    lua_pushnil(L);
    return 1;
  }
  const GlobalObjectEntry& entry = it->second;
  // The getter is asked on every call, so the object may differ between calls; a null result
  // pushes nil through LRT_PushObject.
  LRT_PushObject(L, entry.class_name.c_str(), entry.getter != nullptr ? entry.getter(entry.user_data) : nullptr);
  return 1;
}

void* ObjectAt(lua_State* L, int index, const char* class_name) {
  return *static_cast<void**>(luaL_checkudata(L, index, class_name));
}

void ForgetObject(lua_State* L, void* object) {
  if (L == nullptr || object == nullptr) return;
  lua_getfield(L, LUA_REGISTRYINDEX, kBlocksKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushnil(L);
  // Walks every class's cache, since the same pointer may have been pushed under more than one
  // class.
  while (lua_next(L, -2) != 0) {  // blocks, class name, cache
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_isuserdata(L, -1)) {
      *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
      lua_pushlightuserdata(L, object);
      lua_pushnil(L);
      lua_rawset(L, -4);
    }
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
}

int JsonObjConstructor(lua_State* L) {
  lua_settop(L, 0);  // arguments mean nothing here; the module table is the one result
  return luaopen_cjson(L);
}

}  // namespace uiengine
