/*
 * Drives a Lua module through the chunk calls a program uses: create a chunk from a file and a
 * function name, prepare it, then call the function with one text. RunChunk takes the default
 * environment and runtime, which share the state of the LuaHost a test holds, so globals the
 * module sets are seen by the host. The tests check results, the step that fails, the last error
 * text, and bad arguments.
 */
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"
#include "uiengine/uiengine.h"

namespace {

using test_support::LuaHost;
using test_support::TempDir;

// Prepares path's function and calls it with one text, the way a program uses a chunk.
// Gives the result of the step that failed (1 prepare, 2 call) or 0.
int RunChunk(const std::string& path, const char* function, const char* argument) {
  LRT_Env* env = LRT_GetEnv(nullptr);
  LRT_Runtime* runtime = LRT_GetRuntime(env, nullptr);
  lua_State* L = LRT_GetLuaState(runtime);
  // The stack height is saved so that a failed prepare can be checked to leave it unchanged, and
  // so that the end can restore it.
  const int top = lua_gettop(L);
  LRT_Chunk* chunk = nullptr;
  int failed = 0;
  EXPECT_EQ(LRT_CreateChunkFromModule("", talk_base::Utf8ToUtf16(path).c_str(), function, &chunk), 0);
  if (LRT_PrepareChunk(runtime, chunk) != 0) {
    EXPECT_EQ(lua_gettop(L), top);
    failed = 1;
  } else {
    lua_pushstring(L, argument);
    // The prepared function sits below the pushed text; the call takes one argument and no
    // results, with the name given as the error context.
    if (LRT_LuaCall(L, 1, 0, u"setWebAppConfig") != 0) failed = 2;
  }
  // Releases go in reverse of what was obtained: chunk, stack, runtime, then environment.
  LRT_ReleaseChunk(chunk);
  lua_settop(L, top);
  LRT_ReleaseRunTime(runtime);
  LRT_ReleaseEnv(env);
  return failed;
}

TEST(Chunk, AModuleFunctionIsCalledWithItsArgument) {
  TempDir dir;
  const std::string path = dir.WriteFile("webapp.module.lua", R"(
    local prefix = "config:"
    function setWebAppConfig(text) Received = prefix .. text end
  )");
  LuaHost host;
  EXPECT_EQ(RunChunk(path, "setWebAppConfig", "{\"a\":1}"), 0);
  EXPECT_EQ(host.String("Received"), "config:{\"a\":1}");
  EXPECT_EQ(RunChunk(path, "setWebAppConfig", "again"), 0);  // prepared anew each time
  EXPECT_EQ(host.String("Received"), "config:again");
}

TEST(Chunk, FailuresLeaveTheirTextInTheLastError) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* file;  // null: no such file
    int failed_step;
    const char* error_part;
  };
  const Case cases[] = {
      {"missing file", nullptr, 1, "cannot open"},
      {"syntax error", "function (", 1, "expected"},
      {"module fails while it runs", "error('module broke')", 1, "module broke"},
      {"function not defined", "function other() end", 1, "no function setWebAppConfig"},
      {"function fails", "function setWebAppConfig(t) error('bad config ' .. t) end", 2, "bad config x"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LuaHost host;
    std::string name(1, 'm');  // appended, not "m" + text: g++ 12 -O2 warns of a false overlap there
    name += std::to_string(n++) + ".lua";
    // A null file only joins the path, so no file exists there; names m0.lua, m1.lua and so on
    // keep each case's file apart.
    const std::string path = c.file != nullptr ? dir.WriteFile(name, c.file) : dir.Join(name);
    EXPECT_EQ(RunChunk(path, "setWebAppConfig", "x"), c.failed_step);
    EXPECT_NE(std::string(LRT_GetLastError(host.state())).find(c.error_part), std::string::npos)
        << LRT_GetLastError(host.state());
  }
}

TEST(Chunk, BadArgumentsMakeNoChunk) {
  // The output starts as a non-null value, its own address, so seeing nullptr afterwards proves
  // that a failed create clears it.
  LRT_Chunk* chunk = reinterpret_cast<LRT_Chunk*>(&chunk);
  EXPECT_NE(LRT_CreateChunkFromModule("", nullptr, "f", &chunk), 0);
  EXPECT_EQ(chunk, nullptr);
  EXPECT_NE(LRT_CreateChunkFromModule("", u"/tmp/x.lua", "", &chunk), 0);
  EXPECT_NE(LRT_PrepareChunk(nullptr, nullptr), 0);
}

}  // namespace
