// The engine's process-wide state behind the LRT_ and UIE_ calls: the default environment,
// its runtime and lua_State, the registered global objects, the error callback and the
// package search paths. Lives on the UI thread; nothing here is locked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uiengine/lua_runtime.h"

struct LRT_Env {
  int handles = 0;  // handles given out and not released; the env outlives them all
};

struct LRT_Runtime {
  lua_State* L = nullptr;  // owned by the engine state, closed by UIE_UninitLuaHost
  int handles = 0;
};

namespace uiengine {

struct GlobalObjectEntry {
  LRT_ObjectGetter getter = nullptr;
  void* user_data = nullptr;
  std::string class_name;
};

struct EngineState {
  EngineState() = default;
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;
  ~EngineState();

  std::unique_ptr<LRT_Env> env;          // null until the first Create/GetEnv
  std::unique_ptr<LRT_Runtime> runtime;  // made with env
  LRT_ErrorCallback error_callback = nullptr;
  std::string last_error;
  std::map<std::string, GlobalObjectEntry, std::less<>> global_objects;
  std::vector<std::string> xar_search_paths;  // UTF-8 folders, searched in the order added
};

EngineState& Engine();
// Makes the default environment, its runtime and lua_State on first use.
LRT_Env* EnsureDefaultEnv();
// The state of the default runtime; null when the Lua host is down.
lua_State* DefaultState();
// Closes the state and forgets env, runtime, global objects and the error callback.
void CloseLuaHost();

void SetLastError(std::string text);
// Keeps text as the last error and tells the error callback, if any.
void ReportScriptError(const char16_t* context, std::string text);
// The error value on top of the stack as text.
std::string ErrorText(lua_State* L, int index);

// Registers (or extends) a class metatable whose __index holds the methods.
void RegisterClassMethods(lua_State* L, const char* class_name, const LRT_MethodEntry* methods);
int GetGlobalObject(lua_State* L);

}  // namespace uiengine
