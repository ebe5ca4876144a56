/*
 * Exercises the runtime through a native Probe registered as a global object, and an item class
 * whose instances it creates. Scripts fetch the probe with GetGlobalObject and call its methods
 * with self at position 1. They also keep listeners that C++ later calls through Fire, and get
 * item instances whose identity follows the pointer and class. Further tests cover errors reaching
 * the host's handler with their context, global functions, JsonObj, registrations with a null
 * environment, and an environment that lives on after its handle is released.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"
#include "uiengine/uiengine.h"

namespace {

using test_support::LuaHost;

constexpr const char* kProbeClass = "Test.Probe.Class";
constexpr const char* kItemClass = "Test.Item.Class";

// A native object as the programs register them: a getter, methods that take self at
// position 1 and arguments from 2, listeners kept by registry references.
struct Probe {
  // Counts each time GetGlobalObject reaches the getter.
  int getter_calls = 0;
  std::vector<std::pair<std::string, int>> listeners;  // event name, registry reference
};

// Read by GetProbe; null makes the getter give no object. ProbeFixture sets it and clears it on
// the way out.
Probe* g_probe = nullptr;

void* GetProbe(void*) {
  if (g_probe != nullptr) ++g_probe->getter_calls;
  return g_probe;
}

int ProbeAdd(lua_State* L) {
  // ObjectAt gives null for a forgotten object, and the method then returns nothing.
  if (uiengine::ObjectAt(L, 1, kProbeClass) == nullptr) return 0;
  lua_pushnumber(L, luaL_checknumber(L, 2) + luaL_checknumber(L, 3));
  return 1;
}

// probe:Split("a,b,c") -> "a", "b", "c"
int ProbeSplit(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kProbeClass) == nullptr) return 0;
  std::size_t len = 0;
  const char* text = luaL_checklstring(L, 2, &len);
  int count = 0;
  std::size_t start = 0;
  // Going up to len itself pushes the piece after the last comma: "x,,zz" gives "x", "" and "zz",
  // and an empty text gives one empty piece.
  for (std::size_t i = 0; i <= len; ++i) {
    if (i == len || text[i] == ',') {
      lua_pushlstring(L, text + start, i - start);
      ++count;
      start = i + 1;
    }
  }
  return count;
}

int ProbeOnEvent(lua_State* L) {
  auto* probe = static_cast<Probe*>(uiengine::ObjectAt(L, 1, kProbeClass));
  if (probe == nullptr) return 0;
  const char* name = luaL_checkstring(L, 2);
  luaL_checktype(L, 3, LUA_TFUNCTION);
  // Dropping anything past the function leaves the function on top, which is where luaL_ref pops
  // it from.
  lua_settop(L, 3);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  probe->listeners.emplace_back(name, ref);
  return 0;
}

// probe:NewItem(n) -> an instance of the item class holding the n-th static item
int g_items[3] = {10, 20, 30};

int ProbeNewItem(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kProbeClass) == nullptr) return 0;
  const lua_Integer n = luaL_checkinteger(L, 2);
  // The range check raises a Lua error before the index can reach g_items.
  luaL_argcheck(L, n >= 0 && n < 3, 2, "no such item");
  LRT_PushObject(L, kItemClass, &g_items[n]);
  return 1;
}

int ItemValue(lua_State* L) {
  auto* item = static_cast<int*>(uiengine::ObjectAt(L, 1, kItemClass));
  if (item == nullptr) return 0;
  lua_pushinteger(L, *item);
  return 1;
}

const LRT_MethodEntry kProbeMethods[] = {
    {"Add", ProbeAdd, nullptr},
    {"NewItem", ProbeNewItem, nullptr},
    {"OnEvent", ProbeOnEvent, nullptr},
    {"Split", ProbeSplit, nullptr},
    {nullptr, nullptr, nullptr},
};
const LRT_MethodEntry kItemMethods[] = {{"Value", ItemValue, nullptr}, {nullptr, nullptr, nullptr}};

// Calls every listener of the event with (text, count), as the programs' listeners do.
std::vector<int> Fire(lua_State* L, const Probe& probe, const std::string& event, const char* text, int count) {
  std::vector<int> results;
  for (const auto& [name, ref] : probe.listeners) {
    if (name != event) continue;
    // Each listener call is checked to pop the function and both arguments, and settop restores
    // the height even if it does not.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushstring(L, text);
    lua_pushinteger(L, count);
    // A nonzero result means the listener failed; its error goes to the handler with this context.
    results.push_back(LRT_LuaCall(L, 2, 0, u"Probe::LuaListener"));
    EXPECT_EQ(lua_gettop(L), top) << "the call takes the function and its arguments";
    lua_settop(L, top);
  }
  return results;
}

struct ProbeFixture {
  Probe probe;
  ProbeFixture(LuaHost& host) {
    // The getter registered just below reads this fixture's probe through the global pointer.
    g_probe = &probe;
    EXPECT_EQ(LRT_RegisterGlobalObj(host.env(), {GetProbe, nullptr, "Test.Probe.Obj", kProbeClass, kProbeMethods, nullptr}), 0);
    EXPECT_EQ(LRT_RegisterClass(host.env(), kItemClass, kItemMethods, nullptr, 0), 0);
  }
  ~ProbeFixture() { g_probe = nullptr; }
};

TEST(LuaRuntime, ScriptsCallAGlobalObjectWithArgumentsAndSeveralResults) {
  LuaHost host;
  ProbeFixture fixture(host);
  ASSERT_TRUE(host.Run(R"(
    local probe = GetGlobalObject("Test.Probe.Obj")
    sum = probe:Add(2, 40)
    a, b, c = probe:Split("x,,zz")
    same = GetGlobalObject("Test.Probe.Obj") == probe
    unknown = GetGlobalObject("Test.Nobody.Obj")
  )"));
  EXPECT_EQ(host.Number("sum"), 42);
  EXPECT_EQ(host.String("a .. '|' .. b .. '|' .. c"), "x||zz");
  EXPECT_TRUE(host.Bool("same"));
  EXPECT_TRUE(host.Bool("unknown == nil"));
  EXPECT_EQ(fixture.probe.getter_calls, 2);  // asked each time a script reaches for it
  EXPECT_TRUE(host.errors().empty());
}

TEST(LuaRuntime, AGetterWithoutAnObjectGivesNil) {
  LuaHost host;
  ProbeFixture fixture(host);
  // Cleared after registration, so the getter still runs but gives null.
  g_probe = nullptr;
  EXPECT_TRUE(host.Bool("GetGlobalObject('Test.Probe.Obj') == nil"));
}

TEST(LuaRuntime, PushedInstancesKeepTheirIdentityAndClass) {
  LuaHost host;
  ProbeFixture fixture(host);
  ASSERT_TRUE(host.Run(R"(
    local probe = GetGlobalObject("Test.Probe.Obj")
    first = probe:NewItem(1)
    again = probe:NewItem(1)
    other = probe:NewItem(2)
  )"));
  EXPECT_EQ(host.Number("first:Value()"), 20);
  EXPECT_EQ(host.Number("other:Value()"), 30);
  // The same pointer pushed twice under the same class gives the same Lua value.
  EXPECT_TRUE(host.Bool("first == again and first ~= other"));

  lua_State* L = host.state();
  // An unknown class and a null pointer each fail yet leave a nil, hence the two pops.
  EXPECT_NE(LRT_PushObject(L, "Test.Unknown.Class", &g_items[0]), 0);
  EXPECT_TRUE(lua_isnil(L, -1));
  EXPECT_NE(LRT_PushObject(L, kItemClass, nullptr), 0);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 2);
}

TEST(LuaRuntime, AForgottenObjectLeavesAnEmptyBlock) {
  LuaHost host;
  ProbeFixture fixture(host);
  ASSERT_TRUE(host.Run("item = GetGlobalObject('Test.Probe.Obj'):NewItem(0)"));
  // After ForgetObject the old Lua value still exists but holds no pointer, and the next push of
  // the same pointer makes a new value.
  uiengine::ForgetObject(host.state(), &g_items[0]);
  EXPECT_TRUE(host.Bool("item:Value() == nil"));  // the method sees no object and returns nothing
  EXPECT_TRUE(host.Bool("GetGlobalObject('Test.Probe.Obj'):NewItem(0) ~= item"));
  EXPECT_EQ(host.Number("GetGlobalObject('Test.Probe.Obj'):NewItem(0):Value()"), 10);
}

TEST(LuaRuntime, AMethodCalledOnAnotherObjectRaisesTheTypeError) {
  LuaHost host;
  ProbeFixture fixture(host);
  // A table passed as self makes ObjectAt raise an error naming the expected class, rather than
  // give null.
  EXPECT_FALSE(host.Run("local item = GetGlobalObject('Test.Probe.Obj'):NewItem(0); item.Value({})"));
  ASSERT_EQ(host.errors().size(), 1u);
  EXPECT_NE(host.errors()[0].message.find(kItemClass), std::string::npos) << host.errors()[0].message;
}

TEST(LuaRuntime, ListenersAreCalledFromCppWithArguments) {
  LuaHost host;
  ProbeFixture fixture(host);
  ASSERT_TRUE(host.Run(R"(
    local probe = GetGlobalObject("Test.Probe.Obj")
    seen = {}
    probe:OnEvent("Ping", function(text, count) seen[#seen + 1] = text .. "=" .. count end)
    probe:OnEvent("Other", function() seen[#seen + 1] = "other" end)
    probe:OnEvent("Ping", function(text) error("listener broke on " .. text) end)
  )"));
  // Two of the three listeners are for Ping; the first records "hi=3" and the second fails.
  const std::vector<int> results = Fire(host.state(), fixture.probe, "Ping", "hi", 3);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], 0);
  EXPECT_NE(results[1], 0);
  EXPECT_EQ(host.String("table.concat(seen, ';')"), "hi=3");
  ASSERT_EQ(host.errors().size(), 1u);
  EXPECT_EQ(host.errors()[0].context, "Probe::LuaListener");
  EXPECT_NE(host.errors()[0].message.find("listener broke on hi"), std::string::npos);
  EXPECT_EQ(std::string(LRT_GetLastError(host.state())), host.errors()[0].message);
}

TEST(LuaRuntime, FailedCallsReachTheErrorHandler) {
  struct Case {
    const char* what;
    const char* code;
    const char* message_part;
  };
  // Each text must appear in the message handed to the handler, which also gets the context given
  // to Run.
  const Case cases[] = {
      {"error with text", "error('broken here')", "test:1: broken here"},
      {"runtime fault", "local t = nil; return t.field", "attempt to index"},
      {"error object that is not text", "error({})", "table value"},
      {"call of a missing global", "NotThere()", "attempt to call global 'NotThere'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LuaHost host;
    EXPECT_FALSE(host.Run(c.code, u"TestContext"));
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0].context, "TestContext");
    EXPECT_NE(host.errors()[0].message.find(c.message_part), std::string::npos) << host.errors()[0].message;
  }
}

TEST(LuaRuntime, ACallWithoutAFunctionFailsWithoutTouchingTheStack) {
  LuaHost host;
  lua_State* L = host.state();
  // With one value on the stack and one argument asked for, there is no function below it. The
  // call fails, leaves that value in place, and still reports to the handler.
  lua_pushinteger(L, 1);
  EXPECT_NE(LRT_LuaCall(L, 1, 0, u"Empty"), 0);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  ASSERT_EQ(host.errors().size(), 1u);
  EXPECT_EQ(host.errors()[0].context, "Empty");
}

int TwiceApi(lua_State* L) {
  lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
  return 1;
}

TEST(LuaRuntime, GlobalApisAndJsonObjAreGlobalFunctions) {
  LuaHost host;
  ASSERT_EQ(LRT_RegisterGlobalAPI(host.env(), {"Twice", TwiceApi}), 0);
  EXPECT_EQ(host.Number("Twice(21)"), 42);
  // The decimal escapes in the encoded name are UTF-8 bytes, which are expected back unchanged
  // after the round trip.
  ASSERT_TRUE(host.Run(R"(
    local json = JsonObj()
    encoded = json.encode({ name = "\228\189\160", list = { 1, 2, 3 } })
    local back = json.decode('{"user":{"id":12345,"tags":["a","b"]},"ok":true}')
    decoded = back.user.id .. "/" .. back.user.tags[2] .. "/" .. tostring(back.ok)
  )"));
  EXPECT_EQ(host.String("decoded"), "12345/b/true");
  EXPECT_TRUE(host.Bool("JsonObj().decode(encoded).list[3] == 3"));
  EXPECT_EQ(host.String("JsonObj().decode(encoded).name"), "\u4F60");
  // Broken JSON raises a script error, the only error the handler gets in this test.
  EXPECT_FALSE(host.Run("JsonObj().decode('{broken')"));
  EXPECT_EQ(host.errors().size(), 1u);
}

TEST(LuaRuntime, RegistrationsNeedTheDefaultEnvironment) {
  LuaHost host;
  // Only the default environment, named by null, exists; every registration with a null
  // environment is refused and leaves nothing for scripts.
  EXPECT_EQ(LRT_GetEnv("other"), nullptr);
  EXPECT_NE(LRT_RegisterGlobalAPI(nullptr, {"Twice", TwiceApi}), 0);
  EXPECT_NE(LRT_RegisterClass(nullptr, kItemClass, kItemMethods, nullptr, 0), 0);
  EXPECT_NE(LRT_RegisterGlobalObj(nullptr, {GetProbe, nullptr, "Test.Probe.Obj", kProbeClass, kProbeMethods, nullptr}), 0);
  EXPECT_NE(LRT_ReleaseEnv(nullptr), 0);
  EXPECT_TRUE(host.Bool("Twice == nil and GetGlobalObject('Test.Probe.Obj') == nil"));
}

TEST(LuaRuntime, TheEnvironmentOutlivesItsHandlesUntilTheHostGoesDown) {
  // The client registers its global functions, then releases the environment before the
  // engine starts; what it registered must still be there for the package.
  LRT_Env* env = LRT_CreateEnv(nullptr);
  ASSERT_NE(env, nullptr);
  LRT_RegisterGlobalAPI(env, {"Twice", TwiceApi});
  // Released before any host starts, yet the host below gets this same environment, with its
  // function.
  EXPECT_EQ(LRT_ReleaseEnv(env), 0);
  {
    LuaHost host;
    EXPECT_EQ(host.env(), env);
    EXPECT_EQ(host.Number("Twice(4)"), 8);
  }
  LuaHost fresh;  // the host above shut the Lua host down: a new state, nothing registered
  EXPECT_TRUE(fresh.Bool("Twice == nil"));
}

}  // namespace
