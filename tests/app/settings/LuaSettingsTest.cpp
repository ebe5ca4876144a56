/*
 * Drives the settings object from Lua scripts. A fixture swaps a fresh settings object over a temp
 * tree into the global instance and registers the class and the global-object bindings. Each test
 * runs a script through the host and reads its globals back. The tests follow listener calls on
 * status changes and InitConfig, item appends and removals, hot-key reads and a real key press,
 * the AutoLogin comparison in GetProperty, and the web-app configuration message sent to the
 * settings object's hot-key window.
 */
#include "app/settings/LuaSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/message_box.h"
#include "platform/hot_keys.h"
#include "platform/message_window.h"
#include "tests/app/settings/SettingsTestSupport.h"
#include "tests/support/LuaHost.h"

namespace {

using test_support::TempDir;

// The engine with both settings registrations over a settings object of the temp tree.
struct SettingsScripts {
  // The instance is replaced before either registration because the class registration already
  // consults it, as the file_present check below shows. runtime and host are built before this
  // body runs, as members always are.
  explicit SettingsScripts(const TempDir& dir) {
    XSettings::ReplaceInstanceForTesting(settings_test::MakeSettings(dir));
    RegisterXMLConfigClass(host.env());
    RegisterXSettingsObj(host.env());
  }
  // This body runs before the members are destroyed, so the global instance is dropped while the
  // engine and the runtime folder still exist, and the next test starts with no instance.
  ~SettingsScripts() { XSettings::ReplaceInstanceForTesting(nullptr); }
  test_support::ScopedRuntimeDir runtime;
  test_support::LuaHost host;
};

TEST(LuaSettings, ScriptsReadWriteAndListenThroughTheSettingsObject) {
  TempDir dir;
  SettingsScripts lua(dir);
  test_support::LuaHost& host = lua.host;
  EXPECT_EQ(XSettings::instance().file_present(), 1) << "the class registration checked the global file";
  // TopMost starts true, so setting it false is a change that both a and b hear; after a is
  // removed, setting it true reaches only b. The string passed where a callback belongs must be
  // ignored without a script error, since errors() stays empty.
  ASSERT_TRUE(host.Run(R"(
    s = GetGlobalObject("Orvane.XSettings.Obj"):XMLSet()
    s:CheckConfig(10001)
    heard = {}
    s:AttachConfigListener("TopMost", "a", function(v) heard[#heard + 1] = "a:" .. tostring(v) end)
    s:AttachConfigListener("TopMost", "b", function(v) heard[#heard + 1] = "b:" .. tostring(v) end)
    s:AttachConfigListener("GETMESSAGE", "g", function(...) heard[#heard + 1] = "g:" .. select("#", ...) end)
    s:AttachConfigListener("TopMost", "not a function")
    s:SetStatus("MAINPANEL", "TopMost", false)
    s:RemoveListener("TopMost", "a")
    s:SetStatus("MAINPANEL", "TopMost", true)
    s:SetString("SOUND", "PlayVol", "40")
    appended = s:AppendItem("AUTOMSG", "PromptMsg", "x < y & z")
    all = s:GetAllString("AUTOMSG", "PromptMsg")
    removed = s:RemoveItem("AUTOMSG", "PromptMsg", 1)
    notRemoved = s:RemoveItem("AUTOMSG", "PromptMsg", 0)
    failed = s:InitConfig()
  )"));
  // The fourth entry comes from InitConfig at the end of the script, which reports TopMost's
  // current value, true, again to the one listener left.
  EXPECT_EQ(host.String("table.concat(heard, ',')"), "a:false,b:false,b:true,b:true")
      << "InitConfig announces TopMost once more";
  EXPECT_EQ(host.String("s:GetString('SOUND', 'PlayVol')"), "40");
  EXPECT_EQ(host.String("s:GetString('SOUND', 'NoSuchKey')"), "");
  EXPECT_TRUE(host.Bool("s:GetStatus('MAINPANEL', 'TopMost')"));
  EXPECT_TRUE(host.Bool("appended"));
  // A fresh user file holds three default prompts, so the appended one is the fourth, stored with
  // its markup characters intact.
  EXPECT_EQ(host.Number("#all"), 4);
  EXPECT_EQ(host.String("all[4]"), "x < y & z");
  EXPECT_TRUE(host.Bool("removed"));
  // Positions start at 1, so position 0 removes nothing and returns false.
  EXPECT_FALSE(host.Bool("notRemoved"));
  EXPECT_EQ(host.String("failed"), "");
  EXPECT_EQ(host.String("s:GetHotKey('GETMESSAGE')"), "Ctrl+Alt+Z");
  // A lower-case key does not parse, so the change is refused.
  EXPECT_FALSE(host.Bool("s:SetHotKey('GETMESSAGE', 'Ctrl+a')"));
  EXPECT_TRUE(host.Bool("s:RegHotKeyFail(false, 'Ctrl+Alt+Z')")) << "ours already";
  EXPECT_EQ(host.String("type(s:GetOimVersion())"), "string");

  // Ctrl+Alt+Z is the default GETMESSAGE key, registered through the settings object; the press
  // arrives through the message loop, hence the pump until the fifth entry appears.
  ASSERT_TRUE(platform::PressHotKey(platform::kModControl | platform::kModAlt, 'Z'));
  ASSERT_TRUE(settings_test::PumpUntil([&] { return host.Number("#heard") == 5; }));
  EXPECT_EQ(host.String("heard[5]"), "g:0") << "hot-key listeners get no argument";
  EXPECT_TRUE(host.errors().empty());
}

TEST(LuaSettings, GetPropertyComparesAutoLoginWithUserIdsOfAnyLength) {
  TempDir dir;
  // A 13-digit id does not fit 32 bits, and its folder must exist before CheckConfig switches to
  // that user.
  dir.WriteFile("Users/1234567890123/.keep", "");
  SettingsScripts lua(dir);
  test_support::LuaHost& host = lua.host;
  ASSERT_TRUE(host.Run(R"(
    s = GetGlobalObject("Orvane.XSettings.Obj"):XMLSet()
    s:CheckConfig(1234567890123)
    before = s:GetProperty()
    s:SetString("GLOBAL", "AutoLogin", "1234567890123")
    after = s:GetProperty()
    s:SetString("GLOBAL", "AutoLogin", "123456789012")
    prefix = s:GetProperty()
  )"));
  // AutoLogin is compared as the whole id text, so it holds only once the exact 13 digits are
  // stored.
  EXPECT_FALSE(host.Bool("before.AutoLogin"));
  EXPECT_TRUE(host.Bool("after.AutoLogin"));
  EXPECT_FALSE(host.Bool("prefix.AutoLogin")) << "a prefix of the id is another user";
  // The remaining fields show the fresh file's defaults; MinNoQuit comes back as the stored
  // string, not as a boolean.
  EXPECT_TRUE(host.Bool("after.TopMost"));
  EXPECT_TRUE(host.Bool("after.SiderHide"));
  EXPECT_TRUE(host.Bool("after.PlayMsgSound"));
  EXPECT_FALSE(host.Bool("after.PlayOnlineSound"));
  EXPECT_FALSE(host.Bool("after.RunOnStartup"));
  EXPECT_EQ(host.String("after.MinNoQuit"), "1");
  EXPECT_TRUE(host.errors().empty());
}

TEST(LuaSettings, TheWebAppConfigurationGoesToItsModuleAndFailuresToABox) {
  TempDir dir;
  SettingsScripts lua(dir);
  std::vector<std::string> boxes;
  SetMessageBoxHookForTesting([&](const std::string&, const std::string& caption) { boxes.push_back(caption); });
  // The config text's address travels as the message parameter, so config must outlive each send;
  // every case below returns 1, whether the module is missing, works or fails.
  const platform::WindowId window = XSettings::instance().hot_key_window();
  const std::string config = "{\"apps\": [1, 2]}";
  const auto send = [&] {
    return platform::SendWindowMessage(window, kWebAppConfigMessage, reinterpret_cast<std::uintptr_t>(config.c_str()))
        .value();
  };
  EXPECT_EQ(send(), 1);
  ASSERT_EQ(boxes.size(), 1u) << "no module yet";
  EXPECT_EQ(boxes[0], "");

  // The module is rewritten between sends, and the test expects the next message to use the new
  // text.
  dir.WriteFile("xar/Orvane/layout/webapp/webapp.module.lua", "function setWebAppConfig(text) seen = text end");
  EXPECT_EQ(send(), 1);
  EXPECT_EQ(lua.host.String("seen"), config);
  dir.WriteFile("xar/Orvane/layout/webapp/webapp.module.lua", "function setWebAppConfig(text) error('bad') end");
  EXPECT_EQ(send(), 1);
  ASSERT_EQ(boxes.size(), 2u);
  // A failing setWebAppConfig shows a box whose caption differs from the missing-module box.
  EXPECT_EQ(boxes[1], "aaa");
  EXPECT_EQ(platform::SendWindowMessage(window, 0x400).value(), 1) << "the rest of the range does nothing";
  SetMessageBoxHookForTesting(nullptr);
}

}  // namespace
