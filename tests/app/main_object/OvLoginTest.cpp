// The login manager as the login window uses it: its listeners, the outcomes they hear,
// and the login record it keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "app/main_object/MainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/main_object/current_login.h"
#include "app/shell/BuildConfig.h"
#include "app/store/fixed_text.h"
#include "platform/message_window.h"
#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"

namespace {

// The Lua host gets the registered login object as the global 'login'. Note(tag) builds listeners
// that append "tag:value" to log.
struct ScriptedLogin {
  test_support::LuaHost host;
  ScriptedLogin() {
    RegisterLoginObj(host.env());
    EXPECT_TRUE(host.Run("login = GetGlobalObject('Orvane.OvLogin.Obj'); log = {}\n"
                         "function Note(tag) return function(v) log[#log + 1] = tag .. ':' .. tostring(v) end end"));
  }
  // OvLogin::instance() is shared by all tests, so listeners attached through this host are
  // removed with it.
  ~ScriptedLogin() { OvLogin::instance().RemoveAllListeners(); }
  // Returns the log so far and empties it, so each check sees only the latest event.
  std::string Log() {
    const std::string text = host.String("table.concat(log, ' ')");
    host.Run("log = {}");
    return text;
  }
};

// FireEvent takes an event name and a sub-name. The four listed sub-names reach WM_LOGIN_DONE_MSG
// listeners in the order they were attached.
TEST(OvLogin, ListenersHearTheLoginOutcomesByTheirSubNames) {
  ScriptedLogin s;
  s.host.Run("login:AttachResultListener('WM_LOGIN_DONE_MSG', Note('a'))\n"
             "login:AttachResultListener('WM_LOGIN_DONE_MSG', 42)\n"  // not a function: nothing attached
             "f = Note('b'); login:AttachResultListener('WM_LOGIN_DONE_MSG', f); login:AttachResultListener('WM_LOGIN_DONE_MSG', f)");
  for (const char* sub : {"WM_LOGIN_DONE_MSG", "WM_ENTERPRISE_LIMITED_MSG", "WM_REPEAT_LOGIN_NOTICE",
                          "WM_REPEAT_LOGIN_REMIND"}) {
    SCOPED_TRACE(sub);
    OvLogin::instance().FireEvent("WM_LOGIN_DONE_MSG", sub, nullptr, 0);
    const std::string a = std::string("a:") + sub, b = std::string("b:") + sub;
    EXPECT_EQ(s.Log(), a + " " + b + " " + b);
  }
  OvLogin::instance().FireEvent("WM_LOGIN_DONE_MSG", "WM_SOMETHING_ELSE", nullptr, 0);
  EXPECT_EQ(s.Log(), "") << "an unlisted sub-name calls nothing";
  // The Lua name is RemoveAllListener, in the singular, and it clears every listener.
  s.host.Run("login:RemoveAllListener()");
  OvLogin::instance().FireEvent("WM_LOGIN_DONE_MSG", "WM_LOGIN_DONE_MSG", nullptr, 0);
  EXPECT_EQ(s.Log(), "");
}

// WM_USER_ERROR reaches the listener and also retitles the main window from "4711" to "ORVANEWND".
TEST(OvLogin, AUserErrorTitlesTheMainWindowLoggedOutAndATimeOutGivesTheUserId) {
  test_support::ScopedRuntimeDir runtime;
  ScriptedLogin s;
  BuildConfig directory(141, "3.2", "");
  MainDll main(directory);
  auto window = platform::CreateMessageWindow({"OrvaneWnd", "4711", nullptr, false});
  ASSERT_TRUE(window.ok());
  main.SetMainWindow(window.value());
  s.host.Run("login:AttachResultListener('WM_LOGIN_DONE_MSG', Note('done'))\n"
             "login:AttachResultListener('WM_CONNECT_TIMEOUT', Note('timeout'))");
  OvLogin::instance().FireEvent("WM_LOGIN_DONE_MSG", "WM_USER_ERROR", nullptr, 0);
  EXPECT_EQ(s.Log(), "done:WM_USER_ERROR");
  EXPECT_EQ(platform::WindowTitle(window.value()), "ORVANEWND");
  SetCurrentUserId(4711);
  // A WM_CONNECT_TIMEOUT listener receives the process-wide current user id as its value.
  OvLogin::instance().FireEvent("WM_CONNECT_TIMEOUT", "", nullptr, 0);
  EXPECT_EQ(s.Log(), "timeout:4711");
  SetCurrentUserId(0);
  platform::DestroyWindow(window.value());
}

TEST(OvLogin, SaveLoginInfoKeepsAtMostFortyPasswordBytesAndNeedsNoObject) {
  ScriptedLogin s;
  // The dot call passes nil as self, and it still stores the record. The arguments are the id, the
  // password, save-password, auto-login and status. The 41 'p' are cut to 40.
  ASSERT_TRUE(s.host.Run("login.SaveLoginInfo(nil, 5000000001, string.rep('p', 41), 1, 0, 2)"));
  const LoginInfoRecord record = OvLogin::instance().GetLoginInfo();
  EXPECT_EQ(record.user_id, 5000000001);
  EXPECT_EQ(FixedText(record.password), std::string(40, 'p'));
  EXPECT_EQ(record.isSavePassword, 1);
  EXPECT_EQ(record.isAutoLogin, 0);
  EXPECT_EQ(record.status, 2);
  EXPECT_GT(record.lastLoginTime, 0);
  // The colon call passes the object as self and gives the same argument layout. It overwrites the
  // kept record, and only the password is checked.
  ASSERT_TRUE(s.host.Run("login:SaveLoginInfo(7, 'short', 0, 1, 1)"));
  EXPECT_EQ(FixedText(OvLogin::instance().GetLoginInfo().password), "short");
}

}  // namespace
