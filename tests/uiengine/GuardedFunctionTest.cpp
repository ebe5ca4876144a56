// Exceptions from registered functions: whichever way a function reaches Lua (a global
// object's method, a class's method, a global function, the global-object getter), an
// exception leaving it is a script error that pcall catches, and the host runs on.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"
#include "uiengine/uiengine.h"

namespace {

using test_support::LuaHost;

constexpr const char* kThrowerClass = "Test.Thrower.Class";
constexpr const char* kPlainClass = "Test.Plain.Class";

int g_alive = 0;  // Held objects not yet destroyed: unwinding must reach every one.

struct Held {
  Held() { ++g_alive; }
  ~Held() { --g_alive; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  std::string heap_text = std::string(200, 'h');  // a leak here shows under ASan
};

int g_thrower = 1;
void* GetThrower(void*) { return &g_thrower; }
void* GetThrowingGetter(void*) { throw std::runtime_error("getter broke"); }

// thrower:Boom() pushes a value, holds an object, then throws.
int Boom(lua_State* L) {
  uiengine::ObjectAt(L, 1, kThrowerClass);
  lua_pushinteger(L, 7);
  Held held;
  throw std::runtime_error("boom " + held.heap_text.substr(0, 2));
}

int NotAnException(lua_State*) { throw 42; }

// A Lua error raised by the function itself keeps its own text.
int RaisesLuaError(lua_State* L) { return luaL_error(L, "own lua error"); }

int Works(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 2) * 2);
  return 1;
}

int ThrowingGlobal(lua_State*) { throw std::out_of_range("global broke"); }

int PlainMethod(lua_State*) { throw std::length_error("class method broke"); }

const LRT_MethodEntry kThrowerMethods[] = {
    {"Boom", Boom, nullptr},
    {"NotAnException", NotAnException, nullptr},
    {"RaisesLuaError", RaisesLuaError, nullptr},
    {"Works", Works, nullptr},
    {nullptr, nullptr, nullptr},
};

const LRT_MethodEntry kPlainMethods[] = {
    {"Broken", PlainMethod, nullptr},
    {nullptr, nullptr, nullptr},
};

int g_plain = 2;

// Pushes an instance of the plain class as the global "plain".
int PushPlain(lua_State* L) {
  LRT_PushObject(L, kPlainClass, &g_plain);
  return 1;
}

void RegisterAll(LuaHost& host) {
  ASSERT_EQ(LRT_RegisterGlobalObj(host.env(), {GetThrower, nullptr, "Test.Thrower.Obj", kThrowerClass,
                                               kThrowerMethods, nullptr}),
            0);
  ASSERT_EQ(LRT_RegisterGlobalObj(host.env(), {GetThrowingGetter, nullptr, "Test.BadGetter.Obj", kPlainClass,
                                               kPlainMethods, nullptr}),
            0);
  ASSERT_EQ(LRT_RegisterClass(host.env(), kPlainClass, kPlainMethods, nullptr, 0), 0);
  ASSERT_EQ(LRT_RegisterGlobalAPI(host.env(), {"ThrowingGlobal", ThrowingGlobal}), 0);
  ASSERT_EQ(LRT_RegisterGlobalAPI(host.env(), {"PushPlain", PushPlain}), 0);
}

TEST(GuardedFunction, AnExceptionFromAnyRegisteredFunctionIsAScriptErrorThatPcallCatches) {
  LuaHost host;
  RegisterAll(host);
  ASSERT_TRUE(host.Run("thrower = GetGlobalObject('Test.Thrower.Obj'); plain = PushPlain()"));
  struct Case {
    const char* what;
    const char* call;
    const char* want;  // the error text pcall gives, behind the calling line
  };
  const Case cases[] = {
      {"global object method", "thrower:Boom()", "test:1: Boom: boom hh"},
      {"something not an exception", "thrower:NotAnException()", "test:1: NotAnException: unknown exception"},
      {"a Lua error of its own", "thrower:RaisesLuaError()", "test:1: own lua error"},
      {"global function", "ThrowingGlobal()", "test:1: ThrowingGlobal: global broke"},
      {"class method", "plain:Broken()", "test:1: Broken: class method broke"},
      {"global object getter", "GetGlobalObject('Test.BadGetter.Obj')", "test:1: GetGlobalObject: getter broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host.Run(std::string("ok, err = pcall(function() return ") + c.call + " end)"));
    EXPECT_FALSE(host.Bool("ok"));
    EXPECT_EQ(host.String("err"), c.want);
  }
  EXPECT_EQ(g_alive, 0) << "unwinding skipped a destructor";
  EXPECT_TRUE(host.errors().empty()) << "pcall caught them all";
  EXPECT_EQ(host.Number("thrower:Works(21)"), 42) << "the host runs on";
}

TEST(GuardedFunction, AnUncaughtExceptionReachesTheErrorHandlerAndTheNextCallRuns) {
  LuaHost host;
  RegisterAll(host);
  EXPECT_FALSE(host.Run("after = 0; GetGlobalObject('Test.Thrower.Obj'):Boom(); after = 1", u"Listener"));
  ASSERT_EQ(host.errors().size(), 1u);
  EXPECT_EQ(host.errors()[0].context, "Listener");
  EXPECT_NE(host.errors()[0].message.find("Boom: boom hh"), std::string::npos) << host.errors()[0].message;
  EXPECT_EQ(host.Number("after"), 0) << "the script stopped where it failed";
  EXPECT_EQ(g_alive, 0);
  EXPECT_TRUE(host.Run("after = GetGlobalObject('Test.Thrower.Obj'):Works(2)"));
  EXPECT_EQ(host.Number("after"), 4);
}

}  // namespace
