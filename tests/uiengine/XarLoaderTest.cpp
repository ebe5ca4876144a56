/*
 * Loads script packages through the engine against a Lua host made for each test. One package uses
 * a probe object registered from C++ beforehand, and other tests cover broken or escaping package
 * names, the order of search paths, and paths cleared by Uninit. The probe's OnEvent stores the
 * script's function in g_listener, which the first test then calls itself.
 */
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"
#include "uiengine/uiengine.h"

namespace {

using test_support::LuaHost;
using test_support::TempDir;

constexpr const char* kXarProbeClass = "Test.Probe.Class";
int g_fired = 0;
// Stays LUA_NOREF until the package calls OnEvent; the first test asserts that it changed before
// using it.
int g_listener = LUA_NOREF;

void* GetXarProbe(void*) { return &g_fired; }

int XarProbeAdd(lua_State* L) {
  // A call whose first argument is not a probe object returns nothing rather than raising.
  if (uiengine::ObjectAt(L, 1, kXarProbeClass) == nullptr) return 0;
  lua_pushnumber(L, luaL_checknumber(L, 2) + luaL_checknumber(L, 3));
  return 1;
}

int XarProbeOnEvent(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kXarProbeClass) == nullptr) return 0;
  luaL_checktype(L, 3, LUA_TFUNCTION);
  // Trims the stack so the function at index 3 is on top, which luaL_ref pops and stores in the
  // registry.
  lua_settop(L, 3);
  g_listener = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

const LRT_MethodEntry kXarProbeMethods[] = {{"Add", XarProbeAdd, nullptr}, {"OnEvent", XarProbeOnEvent, nullptr}, {}};

TEST(XarLoader, TheTestPackageRunsWithTheObjectsRegisteredBeforeIt) {
  LuaHost host;
  LRT_RegisterGlobalObj(host.env(),
                        {GetXarProbe, nullptr, "Test.Probe.Obj", kXarProbeClass, kXarProbeMethods, nullptr});
  const std::string xar = LuaHost::StagedXarFolder();
  ASSERT_EQ(host.LoadPackage(xar, "test-basic"), 0) << LRT_GetLastError(host.state());
  EXPECT_EQ(host.String("TestBasic.name"), "test-basic");
  EXPECT_EQ(host.String("TestBasic.folder"), xar + "/test-basic");
  EXPECT_EQ(host.String("TestBasic.greeting"), "hello, package");  // a module of its own, by require
  EXPECT_EQ(host.Number("TestBasic.sum"), 5);
  EXPECT_EQ(host.String("TestBasic.json"), R"({"package":"test-basic"})");

  // The package's listener, called the way the programs call theirs.
  lua_State* L = host.state();
  ASSERT_NE(g_listener, LUA_NOREF);
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_listener);
  lua_pushstring(L, "pong");
  lua_pushinteger(L, 7);
  EXPECT_EQ(LRT_LuaCall(L, 2, 0, u"Test::LuaListener"), 0);
  lua_settop(L, top);
  EXPECT_EQ(host.String("TestBasic.pinged"), "pong:7");
  EXPECT_TRUE(host.errors().empty());
}

TEST(XarLoader, PackagesThatCannotBeLoadedGiveNonZero) {
  TempDir dir;
  dir.WriteFile("xar/broken/onload.lua", "Before = true\nerror('entry script failed')\n");
  dir.WriteFile("xar/unparsable/onload.lua", "this is not lua");
  dir.WriteFile("xar/empty/readme.txt", "no entry script here");
  dir.WriteFile("escape/onload.lua", "Escaped = true");
  struct Case {
    const char* what;
    const char* name;
    int reported;  // errors told to the error callback
  };
  const Case cases[] = {
      {"missing folder", "absent", 0},
      {"no entry script", "empty", 0},
      {"entry script fails", "broken", 1},
      {"entry script does not compile", "unparsable", 1},
      {"parent folder", "..", 0},
      {"a path, not a name", "../escape", 0},
      {"empty name", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LuaHost host;
    // A fresh host for each case keeps one case's error count and globals out of the next. Every
    // case must give non-zero and set a last-error text, but only a script that ran and failed, or
    // failed to compile, reaches the error callback.
    EXPECT_NE(host.LoadPackage(dir.Join("xar"), c.name), 0);
    EXPECT_EQ(host.errors().size(), static_cast<std::size_t>(c.reported));
    EXPECT_STRNE(LRT_GetLastError(host.state()), "");
    // The '../escape' case must not reach the folder beside xar/, so that folder's script global
    // stays unset.
    EXPECT_TRUE(host.Bool("Escaped == nil"));
  }
}

TEST(XarLoader, SearchPathsAreTriedInTheOrderAdded) {
  TempDir dir;
  dir.WriteFile("first/other/onload.lua", "Loaded = 'first other'");
  dir.WriteFile("second/pkg/onload.lua", "Loaded = 'second'");
  dir.WriteFile("third/pkg/onload.lua", "Loaded = 'third'");
  LuaHost host;
  // The trailing slash on the second folder must join with the package name like the others.
  // 'first' has no pkg, so the second folder wins over the third.
  for (const char* folder : {"first", "second/", "third"}) {
    UIE_AddXARSearchPath(talk_base::Utf8ToUtf16(dir.Join(folder)).c_str());
  }
  ASSERT_EQ(UIE_LoadXAR(u"pkg"), 0);
  EXPECT_EQ(host.String("Loaded"), "second");
}

TEST(XarLoader, TheLoaderForgetsItsSearchPathsWhenItStops) {
  TempDir dir;
  dir.WriteFile("xar/pkg/onload.lua", "Loaded = true");
  LuaHost host;
  UIE_AddXARSearchPath(talk_base::Utf8ToUtf16(dir.Join("xar")).c_str());
  UIE_Uninit(nullptr);
  EXPECT_NE(UIE_LoadXAR(u"pkg"), 0);
}

}  // namespace
