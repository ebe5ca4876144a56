// A Lua host for script-driven tests: brings the UI engine up in the programs' order,
// records every script error that reaches the engine's error callback, runs Lua text and
// reads back what the scripts left in globals. Header-only, so test_support itself does not
// link the engine: include it from suites whose library links uiengine.
// One host at a time per process (the engine is process-wide); UI thread only.
#pragma once

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "talk_base/base/text_conversion.h"
#include "uiengine/engine_host.h"
#include "uiengine/uiengine.h"

namespace test_support {

struct ScriptError {
  std::string context;
  std::string message;
};

class LuaHost {
 public:
  LuaHost() {
    Errors().clear();
    uiengine::StartEngine(&LuaHost::Record);
    env_ = LRT_GetEnv(nullptr);
    runtime_ = LRT_GetRuntime(env_, nullptr);
    state_ = LRT_GetLuaState(runtime_);
  }
  ~LuaHost() {
    LRT_ReleaseRunTime(runtime_);
    LRT_ReleaseEnv(env_);
    uiengine::StopEngine();
  }
  LuaHost(const LuaHost&) = delete;
  LuaHost& operator=(const LuaHost&) = delete;

  LRT_Env* env() const { return env_; }
  lua_State* state() const { return state_; }
  // Errors told to the engine's error callback since the host started, oldest first.
  const std::vector<ScriptError>& errors() const { return Errors(); }

  // Runs Lua text through LRT_LuaCall; false when it failed to compile or to run.
  bool Run(const std::string& code, const char16_t* context = u"LuaHost") {
    const int top = lua_gettop(state_);
    if (luaL_loadbuffer(state_, code.data(), code.size(), "=test") != 0) {
      Errors().push_back({"compile", lua_tostring(state_, -1)});
      lua_settop(state_, top);
      return false;
    }
    const bool ok = LRT_LuaCall(state_, 0, 0, context) == 0;
    EXPECT_EQ(lua_gettop(state_), top) << "the call left the stack unbalanced";
    lua_settop(state_, top);
    return ok;
  }

  // The value of a Lua expression, read as text, number or truth ("" / 0 / false on error).
  std::string String(const std::string& expression) { return Eval<std::string>(expression); }
  double Number(const std::string& expression) { return Eval<double>(expression); }
  bool Bool(const std::string& expression) { return Eval<bool>(expression); }

  // Loads a package from folder (the xar folder); the result of UIE_LoadXAR.
  int LoadPackage(const std::string& folder, const std::string& name) { return uiengine::LoadPackage(folder, name); }

  // The staged install tree's xar folder, where the build copies the packages under xar/.
  static std::string StagedXarFolder() {
    const char* stage = std::getenv("ORVANE_STAGE_DIR");
    return std::string(stage != nullptr ? stage : ".") + "/xar";
  }

 private:
  static std::vector<ScriptError>& Errors() {
    static std::vector<ScriptError> errors;
    return errors;
  }

  static int Record(void*, const char16_t* context, const char16_t* message, void*) {
    Errors().push_back({talk_base::Utf16ToUtf8(context), talk_base::Utf16ToUtf8(message)});
    return 0;
  }

  template <class T>
  T Eval(const std::string& expression) {
    const int top = lua_gettop(state_);
    T value{};
    const std::string code = "return " + expression;
    const bool loaded = luaL_loadbuffer(state_, code.data(), code.size(), "=expression") == 0;
    if (!loaded) {
      ADD_FAILURE() << "cannot compile " << expression << ": " << lua_tostring(state_, -1);
    } else if (LRT_LuaCall(state_, 0, 1, u"LuaHost::Eval") == 0) {
      if constexpr (std::is_same_v<T, std::string>) {
        std::size_t len = 0;
        const char* text = lua_tolstring(state_, -1, &len);
        if (text != nullptr) value.assign(text, len);
      } else if constexpr (std::is_same_v<T, bool>) {
        value = lua_toboolean(state_, -1) != 0;
      } else {
        value = lua_tonumber(state_, -1);
      }
    } else {
      ADD_FAILURE() << "cannot evaluate " << expression << ": " << LRT_GetLastError(state_);
    }
    lua_settop(state_, top);
    return value;
  }

  LRT_Env* env_ = nullptr;
  LRT_Runtime* runtime_ = nullptr;
  lua_State* state_ = nullptr;
};

}  // namespace test_support
