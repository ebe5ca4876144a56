/*
 * Tests the helper object reached through GetGlobalObject: PraseDataObject turns dropped-file data
 * into a list of UTF-8 names and gives false and nil for anything else, and nothing is registered
 * without an environment.
 */
#include "app/shell/LuaHelper.h"

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"

namespace {

// Stores the dropped-file data in the Lua global drop, which the scripts pass by name.
void SetDrop(test_support::LuaHost& host, std::vector<std::u16string> names) {
  uiengine::PushDroppedFiles(host.state(), std::move(names));
  lua_setglobal(host.state(), "drop");
}

TEST(LuaHelper, DroppedNamesArriveInDropOrderAsUtf8) {
  test_support::LuaHost host;
  RegisterHelperObj(host.env());
  // The empty name is skipped, so three names come back, the second converted from UTF-16 to
  // UTF-8.
  SetDrop(host, {u"/home/u/a.txt", u"", u"/home/u/报告 1.doc", u"/tmp/z"});
  ASSERT_TRUE(host.Run("ok, names = GetGlobalObject('Orvane.Helper.Obj'):PraseDataObject(drop)"));
  EXPECT_TRUE(host.Bool("ok"));
  EXPECT_EQ(host.Number("#names"), 3) << "the empty name leaves no gap";
  EXPECT_EQ(host.String("names[1]"), "/home/u/a.txt");
  EXPECT_EQ(host.String("names[2]"), "/home/u/\xE6\x8A\xA5\xE5\x91\x8A 1.doc");
  EXPECT_EQ(host.String("names[3]"), "/tmp/z");
  EXPECT_TRUE(host.errors().empty());
}

TEST(LuaHelper, AnythingButDropDataGivesFalseAndNil) {
  test_support::LuaHost host;
  RegisterHelperObj(host.env());
  SetDrop(host, {});
  const char* arguments[] = {"", "nil", "1", "'x'", "{}", "drop", "GetGlobalObject('Orvane.Helper.Obj')"};
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    // ok and names start as 1 and 2, so a call that left them untouched fails the check.
    ASSERT_TRUE(host.Run(std::string("ok, names = 1, 2; ok, names = GetGlobalObject('Orvane.Helper.Obj'):PraseDataObject(") +
                         argument + ")"));
    EXPECT_EQ(host.String("type(ok) .. ':' .. tostring(ok) .. ':' .. type(names)"), "boolean:false:nil");
  }
}

TEST(LuaHelper, NothingRegisteredWithoutAnEnvironment) {
  test_support::LuaHost host;
  RegisterHelperObj(nullptr);
  EXPECT_TRUE(host.Bool("GetGlobalObject('Orvane.Helper.Obj') == nil"));
}

}  // namespace
