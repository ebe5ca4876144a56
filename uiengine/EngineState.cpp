// Creation and teardown of the engine's one Lua state, and how failures are told.
#include "uiengine/EngineState.h"

#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/guarded_function.h"

namespace uiengine {
namespace {

// The state's panic handler: it logs the error value on top of the stack when an error is raised
// outside any protected call.
int Panic(lua_State* L) {
  LOG(LS_ERROR) << "lua: unprotected error: " << ErrorText(L, -1);
  return 0;  // Lua then ends the process, as it must after an error with no frame to catch it
}

void OpenState(EngineState& engine) {
  // On failure env stays empty, so EnsureDefaultEnv returns null and tries again on its next call.
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    LOG(LS_ERROR) << "lua: no memory for a state";
    return;
  }
  lua_atpanic(L, Panic);
  luaL_openlibs(L);
  PushGuardedFunction(L, kGlobalObjectFunction, GetGlobalObject);
  lua_setglobal(L, kGlobalObjectFunction);
  lua_register(L, "JsonObj", JsonObjConstructor);
  // env and runtime are set only after the state is fully prepared, so a set env means a usable
  // state.
  engine.env = std::make_unique<LRT_Env>();
  engine.runtime = std::make_unique<LRT_Runtime>();
  engine.runtime->L = L;
}

}  // namespace

EngineState::~EngineState() {
  if (runtime && runtime->L) lua_close(runtime->L);
}

EngineState& Engine() {
  static EngineState engine;
  return engine;
}

LRT_Env* EnsureDefaultEnv() {
  EngineState& engine = Engine();
  if (!engine.env) OpenState(engine);
  return engine.env.get();
}

lua_State* DefaultState() {
  const EngineState& engine = Engine();
  return engine.runtime ? engine.runtime->L : nullptr;
}

void CloseLuaHost() {
  EngineState& engine = Engine();
  // The state is closed before the handles are dropped and the objects, callback and last error
  // are cleared, so a later EnsureDefaultEnv opens a fresh state and the destructor finds nothing
  // to close.
  if (engine.runtime && engine.runtime->L) lua_close(engine.runtime->L);
  engine.runtime.reset();
  engine.env.reset();
  engine.global_objects.clear();
  engine.error_callback = nullptr;
  engine.last_error.clear();
}

void SetLastError(std::string text) { Engine().last_error = std::move(text); }

void ReportScriptError(const char16_t* context, std::string text) {
  EngineState& engine = Engine();
  engine.last_error = std::move(text);
  // With no callback the error is only logged, with its context converted to UTF-8.
  if (engine.error_callback == nullptr) {
    LOG(LS_ERROR) << "lua: " << engine.last_error << " @ " << talk_base::Utf16ToUtf8(context);
    return;
  }
  // Exceptions from the conversion or the callback are logged here and do not leave this function;
  // last_error is set either way.
  try {
    const std::u16string message = talk_base::Utf8ToUtf16(engine.last_error);
    engine.error_callback(nullptr, context, message.c_str(), nullptr);
  } catch (const std::exception& e) {
    LOG(LS_ERROR) << "lua: error callback failed: " << e.what();
  } catch (...) {
    LOG(LS_ERROR) << "lua: error callback failed";
  }
}

std::string ErrorText(lua_State* L, int index) {
  std::size_t len = 0;
  const char* text = lua_tolstring(L, index, &len);  // numbers convert, anything else has no text
  if (text == nullptr) return "(error object is a " + std::string(luaL_typename(L, index)) + " value)";
  return std::string(text, len);
}

void RegisterClassMethods(lua_State* L, const char* class_name, const LRT_MethodEntry* methods) {
  // Reusing an existing metatable lets a later registration add methods to the same class; the
  // __index table is made only when missing.
  luaL_newmetatable(L, class_name);  // the existing one when the class is known already
  lua_getfield(L, -1, "__index");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "__index");
  }
  // The list ends at a null entry pointer or an entry without a name; entries without a function
  // are skipped.
  for (const LRT_MethodEntry* m = methods; m != nullptr && m->name != nullptr; ++m) {
    if (m->func == nullptr) continue;
    PushGuardedFunction(L, m->name, m->func);
    lua_setfield(L, -2, m->name);  // a name listed twice keeps its last function
  }
  // Pops the __index table and the metatable, leaving the stack as it was.
  lua_pop(L, 2);
}

}  // namespace uiengine
