/*
 * Tests the tray icon and its Lua bindings against a fake notification area. A fixture creates a
 * message window whose procedure hands each message to the tray's procedure, with a counting
 * procedure behind it, points the tray at that window and registers the tray class and factory.
 * Scripts create the tray through the factory and attach listeners. The tests then report mouse
 * activity on the icon, move the cursor, restart the area and destroy the tray, pumping messages
 * until the expected events, counts or shown icon appear.
 */
#include "app/settings/OvTray.h"

#include <gtest/gtest.h>

#include <string>

#include "app/settings/LuaOvTray.h"
#include "app/shell/OrvaneApp.h"
#include "platform/message_window.h"
#include "platform/notification_area.h"
#include "tests/app/settings/SettingsTestSupport.h"
#include "tests/support/LuaHost.h"

namespace {

using settings_test::PumpUntil;
using test_support::TempDir;

// The engine with the tray's registrations, and a main window whose own procedure sits
// behind the tray's and counts the tray messages that reach it.
struct TrayScripts {
  // The hover interval and the tray objects are reset first, the window exists before the tray is
  // pointed at it, and the registrations come last.
  TrayScripts() {
    OvTray::ResetForTesting(5);  // the hover tracker polls every 5 ms
    ResetTrayObjectsForTesting();
    // TrayWndProc receives the counting lambda as the procedure behind it, so behind counts the
    // tray callback messages that the tray passes on; the lambdas capture this, so the fixture
    // must stay where it was built.
    window = platform::CreateMessageWindow({"OrvaneWnd", "OrvaneMainWnd",
                                            [this](const platform::WindowMessage& msg) {
                                              return OvTray::TrayWndProc(msg, [this](const platform::WindowMessage& m) {
                                                if (m.id == kTrayCallbackMessage) ++behind;
                                                return std::intptr_t{0};
                                              });
                                            },
                                            false})
                 .value();
    SetTrayWindowSource([this] { return window; });
    RegisterTrayClass(host.env());
    RegisterTrayFactoryObj(host.env());
  }
  // Undoes the constructor in reverse: the tray loses its window before the window is destroyed,
  // and the 350 ms hover interval is put back for other tests.
  ~TrayScripts() {
    SetTrayWindowSource(nullptr);
    platform::DestroyWindow(window);
    ResetTrayObjectsForTesting();
    OvTray::ResetForTesting(350);
  }
  // Both read the entry the area currently shows for the tray's id and expect one to exist.
  std::u16string ShownTip() const { return platform::ShownNotifyIcon(window, kTrayIconId)->tip; }
  platform::IconId ShownIcon() const { return platform::ShownNotifyIcon(window, kTrayIconId)->icon; }

  test_support::LuaHost host;
  platform::WindowId window = platform::kNoWindow;
  int behind = 0;
};

// Each of the five listeners records its event name, whether its first argument is the factory's
// current instance and not nil, and the x,y it was given. A second OnRButtonUp listener shows that
// listeners of one name run in attach order, and attaching without a function returns -1 three
// times.
constexpr const char* kAttach = R"(
  factory = GetGlobalObject("OrVane.OvTray.Factory")
  tray = factory:CreateIns()
  got = {}
  for _, name in ipairs({"OnLButtonUp", "OnLButtonDBClick", "OnRButtonUp", "OnMouseHover", "OnMouseLeave"}) do
    tray:AttachListener(name, function(t, x, y)
      got[#got + 1] = name .. ":" .. tostring(t == factory:GetIns() and t ~= nil) .. ":" .. x .. "," .. y
    end)
  end
  tray:AttachListener("OnRButtonUp", function(t, x, y) got[#got + 1] = "second" end)
  a, b, c = tray:AttachListener("OnRButtonUp")
)";

TEST(OvTray, ClicksReachEveryListenerOfTheirNameInOrderAndTheWindowOnce) {
  TrayScripts lua;
  ASSERT_TRUE(lua.host.Run(kAttach));
  ASSERT_TRUE(platform::ShownNotifyIcon(lua.window, kTrayIconId).has_value());
  EXPECT_EQ(lua.host.String("a .. b .. c"), "-1-1-1");
  ASSERT_TRUE(lua.host.Run("tray:Create()"));  // a second Create must not put the tray behind itself

  platform::SetCursorPosition({10, 20});
  // The four reports give three events, in the order the expected string lists them, and every
  // event carries the cursor position set just before.
  ASSERT_TRUE(platform::ReportNotifyIconMouse(lua.window, kTrayIconId, 0x205));
  ASSERT_TRUE(platform::ReportNotifyIconMouse(lua.window, kTrayIconId, 0x202));
  ASSERT_TRUE(platform::ReportNotifyIconMouse(lua.window, kTrayIconId, 0x203));
  ASSERT_TRUE(platform::ReportNotifyIconMouse(lua.window, kTrayIconId, 0x204));  // no event of its own
  // behind reaching 4 means each report has passed through to the window's own procedure.
  ASSERT_TRUE(PumpUntil([&] { return lua.behind == 4; }));
  EXPECT_EQ(lua.host.String("table.concat(got, ' ')"),
            "OnRButtonUp:true:10,20 second OnLButtonUp:true:10,20 OnLButtonDBClick:true:10,20");
  EXPECT_TRUE(lua.host.errors().empty());
}

TEST(OvTray, HoverComesOnceAndLeaveWhenThePollFindsTheCursorAway) {
  TrayScripts lua;
  ASSERT_TRUE(lua.host.Run(kAttach));
  platform::SetCursorPosition({5, 5});
  ASSERT_TRUE(platform::ReportNotifyIconMouse(lua.window, kTrayIconId, 0x200));
  // The window's own procedure sees the move and the tracker's hover as well.
  ASSERT_TRUE(PumpUntil([&] { return lua.host.Number("#got") == 1 && lua.behind == 2; }));
  // A second move while the cursor is already over the icon reaches the window but fires no new
  // hover.
  ASSERT_TRUE(platform::ReportNotifyIconMouse(lua.window, kTrayIconId, 0x200));
  ASSERT_TRUE(PumpUntil([&] { return lua.behind == 3; }));
  EXPECT_EQ(lua.host.Number("#got"), 1) << "resting on the icon gives one hover";
  platform::SetCursorPosition({50, 60});
  // The tracker polls every 5 ms here; once the cursor is away it fires OnMouseLeave with the
  // cursor's new position.
  ASSERT_TRUE(PumpUntil([&] { return lua.host.Number("#got") == 2; }));
  EXPECT_EQ(lua.host.String("table.concat(got, ' ')"), "OnMouseHover:true:5,5 OnMouseLeave:true:50,60");
}

TEST(OvTray, TipAndIconAreKeptAndComeBackAfterTheAreaRestarts) {
  TempDir dir;
  // Two icon files: the first is expected to load and the second not.
  const std::string icon = dir.WriteFile("orvane.ico", std::string("\0\0\1\0\1\0", 6) + std::string(16, '\0'));
  const std::string bogus = dir.WriteFile("bogus.ico", "not an icon");
  TrayScripts lua;
  ASSERT_TRUE(lua.host.Run(kAttach));
  ASSERT_TRUE(lua.host.Run("tipSet = tray:SetTrayTip(string.rep('t', 200))"));
  EXPECT_TRUE(lua.host.Bool("tipSet"));
  // The 200-character tip is cut to 127 characters in the shown entry.
  EXPECT_EQ(lua.ShownTip(), std::u16string(127, u't'));
  ASSERT_TRUE(lua.host.Run("iconSet = tray:SetIcon('" + icon + "')"));
  EXPECT_TRUE(lua.host.Bool("iconSet"));
  const platform::IconId shown = lua.ShownIcon();
  EXPECT_NE(shown, platform::kNoIcon);

  // After a restart the entry is gone until the tray re-adds it from the kept tip and icon, which
  // happens through the message loop.
  platform::RestartNotificationArea();
  EXPECT_FALSE(platform::ShownNotifyIcon(lua.window, kTrayIconId).has_value());
  ASSERT_TRUE(PumpUntil([&] { return platform::ShownNotifyIcon(lua.window, kTrayIconId).has_value(); }));
  EXPECT_EQ(lua.ShownIcon(), shown);
  EXPECT_EQ(lua.ShownTip(), std::u16string(127, u't'));

  platform::RestartNotificationArea();  // not back yet: the change fails and re-adds it at once
  ASSERT_TRUE(lua.host.Run("tipSet = tray:SetTrayTip('back')"));
  EXPECT_FALSE(lua.host.Bool("tipSet"));
  EXPECT_EQ(lua.ShownTip(), u"back");

  ASSERT_TRUE(lua.host.Run("tray:SetIcon('" + bogus + "')"));
  EXPECT_EQ(lua.ShownIcon(), platform::kNoIcon) << "an icon that does not load leaves none";
  EXPECT_FALSE(platform::IsIconLoaded(shown)) << "the old icon is freed all the same";
  // An empty path still leaves an entry shown in the area.
  ASSERT_TRUE(lua.host.Run("tray:SetIcon(''); shownAfterEmpty = true"));
  EXPECT_TRUE(platform::ShownNotifyIcon(lua.window, kTrayIconId).has_value());
}

TEST(OvTray, ADestroyedTrayIsNeverHandedOutAgain) {
  TrayScripts lua;
  ASSERT_TRUE(lua.host.Run(kAttach));
  // After Destroy the factory has no instance and the script's handle answers nil, yet the
  // listeners stay attached.
  ASSERT_TRUE(lua.host.Run("removed = tray:Destroy(); after = factory:GetIns(); tipAfter = tray:SetTrayTip('x')"));
  EXPECT_TRUE(lua.host.Bool("removed"));
  EXPECT_EQ(lua.host.String("type(after)"), "nil");
  EXPECT_EQ(lua.host.String("type(tipAfter)"), "nil") << "the script's handle is empty";
  EXPECT_FALSE(platform::ShownNotifyIcon(lua.window, kTrayIconId).has_value());
  // Firing directly still reaches both OnRButtonUp listeners, now with no instance, so the t check
  // is false.
  OvTray::FireEvent({"OnRButtonUp", 1, 2});
  EXPECT_EQ(lua.host.String("table.concat(got, ' ')"), "OnRButtonUp:false:1,2 second");

  // A fresh CreateIns becomes the factory's instance and shows the icon again.
  ASSERT_TRUE(lua.host.Run("again = factory:CreateIns(); same = (again == factory:GetIns())"));
  EXPECT_TRUE(lua.host.Bool("same"));
  EXPECT_TRUE(platform::ShownNotifyIcon(lua.window, kTrayIconId).has_value());
  EXPECT_TRUE(lua.host.errors().empty());
}

TEST(OvTray, TheHiddenMainWindowServesTheTrayBeforeTheMainObjectsRelay) {
  TrayScripts lua;
  int relayed = 0;
  // The main object's relay is the second hook: it counts tray callbacks and returns 1. The
  // listeners have already run by the time relayed reaches 1, so MainWndProc gives the tray the
  // message first.
  SetMainObjectHooks({nullptr, [&](const platform::WindowMessage& msg) -> std::intptr_t {
                        if (msg.id == kTrayCallbackMessage) ++relayed;
                        return 1;
                      },
                      nullptr});
  const platform::WindowId main_window =
      platform::CreateMessageWindow({kMainWindowClass, kMainWindowTitle, MainWndProc, false}).value();
  // The tray is pointed at the main window in place of the fixture's, before any tray is created.
  SetTrayWindowSource([&] { return main_window; });
  ASSERT_TRUE(lua.host.Run(kAttach));
  platform::SetCursorPosition({7, 8});
  ASSERT_TRUE(platform::ReportNotifyIconMouse(main_window, kTrayIconId, 0x205));
  ASSERT_TRUE(PumpUntil([&] { return relayed == 1; }));
  EXPECT_EQ(lua.host.String("table.concat(got, ' ')"), "OnRButtonUp:true:7,8 second");
  platform::RestartNotificationArea();
  // The icon comes back on the main window after a restart too, so restart handling also reaches
  // the tray through MainWndProc.
  EXPECT_TRUE(PumpUntil([&] { return platform::ShownNotifyIcon(main_window, kTrayIconId).has_value(); }));
  SetMainObjectHooks({});
  platform::DestroyWindow(main_window);
}

}  // namespace
