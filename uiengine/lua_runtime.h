// The Lua runtime of the UI engine: one default environment, one runtime and one lua_State,
// made on the UI thread and shared by every script of the loaded package and every object the
// programs register. Every call here belongs to the UI thread.
//
// Results: the int-returning calls give 0 on success and non-zero on failure.
#pragma once

#include <lua.hpp>

struct LRT_Env;      // the default environment; see LRT_CreateEnv
struct LRT_Runtime;  // the runtime of that environment, holding its lua_State
struct LRT_Chunk;    // a function taken from a module file; see LRT_CreateChunkFromModule

// One method of a class: {name, function, 0}. A table of them ends with an all-zero entry.
struct LRT_MethodEntry {
  const char* name;
  lua_CFunction func;
  void* reserved;
};

// Gives the native object of a global object; called each time a script asks for it by name.
using LRT_ObjectGetter = void* (*)(void* user_data);

struct LRT_GlobalObject {
  LRT_ObjectGetter getter;
  void* user_data;                 // handed to the getter
  const char* object_name;         // what scripts pass to GetGlobalObject
  const char* class_name;          // the metatable that methods check with luaL_checkudata
  const LRT_MethodEntry* methods;  // ends with an all-zero entry
  void* reserved;
};

struct LRT_GlobalAPI {
  const char* name;
  lua_CFunction func;
};

// Told of every failing script: (reserved, context name, error text, reserved); returns 0.
using LRT_ErrorCallback = int (*)(void* reserved, const char16_t* context, const char16_t* message,
                                  void* reserved2);

// Environments: a null name means the default one, the only one there is. Create and Get both
// make it when it does not exist yet; Release drops a handle but never the environment, which
// lives until UIE_UninitLuaHost.
LRT_Env* LRT_CreateEnv(const char* name);
LRT_Env* LRT_GetEnv(const char* name);
int LRT_ReleaseEnv(LRT_Env* env);

// A global Lua function under api.name.
int LRT_RegisterGlobalAPI(LRT_Env* env, const LRT_GlobalAPI& api);
// A global object reachable by name through GetGlobalObject; registers its class as well.
int LRT_RegisterGlobalObj(LRT_Env* env, const LRT_GlobalObject& object);
// A class whose instances the program pushes with LRT_PushObject. Registering a class again
// adds the new methods to it. base_class and reserved are not used.
int LRT_RegisterClass(LRT_Env* env, const char* class_name, const LRT_MethodEntry* methods,
                      const char* base_class, int reserved);
// Pushes object as an instance of a registered class: a userdata block whose first word is
// the object pointer. The same object under the same class is the same Lua value while a
// script holds it. Pushes nil and fails when the class is unknown or object is null.
int LRT_PushObject(lua_State* L, const char* class_name, void* object);

// Calls the function below the nargs arguments on top of the stack, protected. A failing
// script is told to the error handler with the context name, and the result is non-zero;
// the function and arguments are gone either way, the results (on success) are left.
int LRT_LuaCall(lua_State* L, int nargs, int nresults, const char16_t* context);
// The text of the last failure on L (a call, a chunk or a package load), UTF-8; never null.
const char* LRT_GetLastError(lua_State* L);
// Sets the script-error callback (null: none). It stays until UIE_UninitLuaHost.
int LRT_ErrorHandle(LRT_ErrorCallback callback);

// The runtime of env (a null name: the default one) and its state.
LRT_Runtime* LRT_GetRuntime(LRT_Env* env, const char* name);
lua_State* LRT_GetLuaState(LRT_Runtime* runtime);
int LRT_ReleaseRunTime(LRT_Runtime* runtime);

// A chunk names a module file (UTF-16 path) and a global function the module defines.
// Preparing it runs the module in the scripts' globals and pushes that function; on failure
// nothing is pushed and LRT_GetLastError tells why.
int LRT_CreateChunkFromModule(const char* module_name, const char16_t* path, const char* function_name,
                              LRT_Chunk** chunk);
int LRT_PrepareChunk(LRT_Runtime* runtime, LRT_Chunk* chunk);
int LRT_ReleaseChunk(LRT_Chunk* chunk);

namespace uiengine {

// The one global function through which scripts reach a registered global object:
//   local main = GetGlobalObject("Orvane.MainDll.Obj")
// It gives nil for a name nobody registered or when the getter returns no object.
inline constexpr const char* kGlobalObjectFunction = "GetGlobalObject";

// The object in the block at index, checked against class_name with luaL_checkudata (which
// raises the usual type error); null when C++ has forgotten the object.
void* ObjectAt(lua_State* L, int index, const char* class_name);

// Clears every block that holds object, so scripts that still keep it see an empty block.
// Owners call it before they destroy an object they pushed.
void ForgetObject(lua_State* L, void* object);

// lua-cjson's constructor, registered as the global "JsonObj" in every new environment:
//   local json = JsonObj(); json.encode({a = 1}); json.decode('[1,2]')
int JsonObjConstructor(lua_State* L);

}  // namespace uiengine
