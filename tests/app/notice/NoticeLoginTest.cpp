// The shipped wiring on a client logged in through the five loopback servers: the user's
// notice store is made ready once per login (a reconnect is no new login), the scripts'
// notice object reaches the store of the user logged in now, and its changes come back to
// the scripts as "WM_SYSNOTICE_MSG".
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/rig/LoginRig.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::LoginRig;
using test_rig::StartedClient;

void RunLua(LoginRig& rig, const std::string& lua) {
  rig.client.Run([&] {
    ASSERT_EQ(luaL_dostring(StartedClient::State(), lua.c_str()), 0);
    platform::PostQuit(0);
  });
}

TEST(NoticeLogin, TheStoreIsReadiedOncePerLoginAndTellsTheScriptsOfChanges) {
  // Every completion is counted after the parts' hooks of the same completion have run.
  std::atomic<int> completions{0};
  test_rig::RigSettings settings = test_rig::ShippedSettings(
      "notice = GetGlobalObject('Orvane.OvNotice.Obj')");
  settings.options.completion_hooks.push_back({"probe", {}, [&](std::uint64_t) { ++completions; }, {}});
  LoginRig rig(std::move(settings));
  rig.log.Watch("WM_SYSNOTICE_MSG", false);
  const std::string store77 = rig.client.root() + "/Users/77/Chat/noticerecord.db";

  rig.LogIn("77", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  ASSERT_TRUE(test_support::WaitUntil([&] { return completions.load() == 1; }, test_support::PollStep()));
  EXPECT_TRUE(std::filesystem::exists(store77));

  StartedClient::Take();
  // Attached here, once: the package's entry script runs again with every loop.
  rig.Run("Listen('WM_SYSNOTICE_MSG')\nid, ok = notice:InsertNotice(5, 12, 600, false, 10, '{\"flag\":1}')",
          "WM_SYSNOTICE_MSG/");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  EXPECT_EQ(StartedClient::Take(), std::vector<std::string>{"WM_SYSNOTICE_MSG(5)"});
  RunLua(rig, "count77 = notice:GetUnReadCount(5)");

  // A reconnect completes again, but the store is not checked again: what the check
  // would make stays missing.
  std::filesystem::remove(store77);
  rig.client.Run([&] {
    rig.log.StopAt("WM_NET_RECOVERY/");
    rig.servers.main.CloseConnection();
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  ASSERT_TRUE(test_support::WaitUntil([&] { return completions.load() == 2; }, test_support::PollStep()));
  EXPECT_FALSE(std::filesystem::exists(store77));

  // Another user's login is a new one, with a store of its own.
  RunLua(rig, "main:ReturnInitStatus()");
  rig.LogIn("78", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  ASSERT_TRUE(test_support::WaitUntil([&] { return completions.load() == 3; }, test_support::PollStep()));
  EXPECT_TRUE(std::filesystem::exists(rig.client.root() + "/Users/78/Chat/noticerecord.db"));
  RunLua(rig, "count78 = notice:GetUnReadCount(5)");
  lua_State* L = StartedClient::State();
  lua_getglobal(L, "count77");
  lua_getglobal(L, "count78");
  EXPECT_EQ(lua_tonumber(L, -2), 1);
  EXPECT_EQ(lua_tonumber(L, -1), 0);
  lua_pop(L, 2);
}

}  // namespace
