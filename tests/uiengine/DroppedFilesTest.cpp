/*
 * Checks that a list of file names pushed to Lua by PushDroppedFiles comes back unchanged through
 * ToDroppedFiles when a script hands it to a native function. It also checks that every other kind
 * of value gives null there.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"
#include "uiengine/uiengine.h"

namespace {

using test_support::LuaHost;

// Stands for the program's helper: reads the drop data a script hands it at index 2.
std::vector<std::u16string> g_read;
bool g_had_data = false;

int ReadDrop(lua_State* L) {
  // Index 2 because scripts call ReadDrop(nil, data), with nil in the first place.
  const uiengine::DroppedFiles* files = uiengine::ToDroppedFiles(L, 2);
  g_had_data = files != nullptr;
  g_read = files != nullptr ? files->names() : std::vector<std::u16string>();
  return 0;
}

TEST(DroppedFiles, AScriptHandsTheDropBackToTheProgram) {
  LuaHost host;
  LRT_RegisterGlobalAPI(host.env(), {"ReadDrop", ReadDrop});
  ASSERT_TRUE(host.Run("function OnDrop(data) ReadDrop(nil, data) end"));
  // The names include Chinese text and a character outside the BMP, which takes a surrogate pair
  // in UTF-16, to show the round trip keeps both.
  const std::vector<std::u16string> names = {u"/home/u/a.txt", u"/home/u/\u4F60\u597D.doc", u"/x/\U0001F600"};
  lua_State* L = host.state();
  lua_getglobal(L, "OnDrop");
  uiengine::PushDroppedFiles(L, names);
  ASSERT_EQ(LRT_LuaCall(L, 1, 0, u"Drop"), 0);
  EXPECT_TRUE(g_had_data);
  EXPECT_EQ(g_read, names);
}

TEST(DroppedFiles, OtherValuesAreNotDropData) {
  LuaHost host;
  LRT_RegisterGlobalAPI(host.env(), {"ReadDrop", ReadDrop});
  lua_State* L = host.state();
  lua_pushlightuserdata(L, &g_read);
  lua_setglobal(L, "light");
  LRT_RegisterClass(host.env(), "Test.Other", nullptr, nullptr, 0);
  int other = 0;
  LRT_PushObject(L, "Test.Other", &other);
  lua_setglobal(L, "object");
  for (const char* value : {"nil", "'names'", "{'a'}", "light", "object", "io.stdout"}) {
    SCOPED_TRACE(value);
    // The flag is set before each value, so false afterwards shows that this very call found no
    // drop data. Light userdata, an object of another registered class, and io.stdout, a userdata
    // of the io library, are all refused.
    g_had_data = true;
    ASSERT_TRUE(host.Run(std::string("ReadDrop(nil, ") + value + ")"));
    EXPECT_FALSE(g_had_data);
  }
}

}  // namespace
