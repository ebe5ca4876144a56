/*
 * Tests hot-key registration. A combination of modifiers and key has only one holder at a time,
 * whether the competing holder is another window here or another process. Invalid keys, modifiers
 * and windows are refused with distinct codes. A press from PressHotKey reaches the holding window
 * as kHotKeyMessage with the registered id in the first parameter. Each test runs inside a
 * ScopedRuntimeDir.
 */
#include "platform/hot_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/error_numbers.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

bool PumpWindowsUntil(const std::function<bool()>& pred) {
  // Checks pred repeatedly, stepping the window loop in between so that posted messages reach
  // window procedures.
  return test_support::WaitUntil(pred, test_support::WindowLoopStep(-1));
}

struct OwnWindow {
  // value() on the creation result ends the test if the window cannot be made.
  OwnWindow() : id(CreateMessageWindow({"HotKeyTest", "", nullptr, false}).value()) {}
  ~OwnWindow() { DestroyWindow(id); }
  WindowId id;
};

TEST(HotKeys, ACombinationHasOneHolderAtATimeInTheProcess) {
  test_support::ScopedRuntimeDir runtime;
  OwnWindow a, b;
  ASSERT_TRUE(RegisterHotKey(a.id, 1, kModControl, 'Q').ok());
  // The same modifiers and key from another window and id are refused while a holds them.
  EXPECT_EQ(RegisterHotKey(b.id, 2, kModControl, 'Q').code(), kErrorHotKeyAlreadyRegistered);
  EXPECT_TRUE(RegisterHotKey(b.id, 2, kModControl | kModAlt, 'Q').ok()) << "other modifiers are another key";
  EXPECT_TRUE(UnregisterHotKey(a.id, 1).ok());
  // A second unregister of the same id reports kErrorHotKeyNotRegistered.
  EXPECT_EQ(UnregisterHotKey(a.id, 1).code(), kErrorHotKeyNotRegistered);
  EXPECT_TRUE(RegisterHotKey(b.id, 3, kModControl, 'Q').ok()) << "freed by the unregister";
  EXPECT_TRUE(UnregisterHotKey(b.id, 2).ok());
  EXPECT_TRUE(UnregisterHotKey(b.id, 3).ok());
}

TEST(HotKeys, RefusesNoKeyUnknownModifiersAndGoneWindows) {
  test_support::ScopedRuntimeDir runtime;
  OwnWindow a;
  EXPECT_EQ(RegisterHotKey(a.id, 1, kModControl, 0).code(), kErrorInvalidParameter);
  // 0x100 lies outside the modifier flags, so it is refused like the zero key above.
  EXPECT_EQ(RegisterHotKey(a.id, 1, 0x100, 'Z').code(), kErrorInvalidParameter);
  WindowId gone = CreateMessageWindow({"HotKeyTest", "", nullptr, false}).value();
  DestroyWindow(gone);
  // The id of a destroyed window is refused with kErrorInvalidWindowHandle.
  EXPECT_EQ(RegisterHotKey(gone, 1, kModControl, 'Z').code(), kErrorInvalidWindowHandle);
}

TEST(HotKeys, APressReachesTheHoldingWindowWithItsId) {
  test_support::ScopedRuntimeDir runtime;
  std::uintptr_t pressed = 0;
  WindowId window = CreateMessageWindow({"HotKeyTest", "",
                                         [&](const WindowMessage& m) -> std::intptr_t {
                                           // The handler records the id carried in the first
                                           // parameter and leaves all handling to the default
                                           // procedure.
                                           if (m.id == kHotKeyMessage) pressed = m.first;
                                           return DefaultWindowProcedure(m);
                                         },
                                         false})
                        .value();
  // Pressing a combination that nobody holds returns false.
  EXPECT_FALSE(PressHotKey(kModWin, '5'));
  ASSERT_TRUE(RegisterHotKey(window, 0xC123, kModWin, '5').ok());
  ASSERT_TRUE(PressHotKey(kModWin, '5'));
  EXPECT_TRUE(PumpWindowsUntil([&] { return pressed != 0; }));
  EXPECT_EQ(pressed, 0xC123u);
  EXPECT_TRUE(UnregisterHotKey(window, 0xC123).ok());
  DestroyWindow(window);
}

TEST(HotKeys, AnotherProcessHoldingAKeyRefusesItHereUntilItLetsGoOrEnds) {
  test_support::ScopedRuntimeDir runtime;
  OwnWindow mine;
  test_support::PeerProgram peer({"hotkey-hold"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  // The peer asks for modifier 2 and key 81 ('Q'). The refusal two lines on shows this is the same
  // combination as kModControl with 'Q'.
  peer.WriteLine("register 2 81");
  ASSERT_EQ(peer.ReadLine(), "registered");
  EXPECT_EQ(RegisterHotKey(mine.id, 1, kModControl, 'Q').code(), kErrorHotKeyAlreadyRegistered);
  peer.WriteLine("unregister");
  ASSERT_EQ(peer.ReadLine(), "unregistered");
  ASSERT_TRUE(RegisterHotKey(mine.id, 1, kModControl, 'Q').ok());
  peer.WriteLine("register 2 81");
  // The peer reports its refusal with the numeric code it received.
  EXPECT_EQ(peer.ReadLine(), "refused " + std::to_string(kErrorHotKeyAlreadyRegistered));
  ASSERT_TRUE(UnregisterHotKey(mine.id, 1).ok());

  peer.WriteLine("register 3 90");
  ASSERT_EQ(peer.ReadLine(), "registered");
  peer.CloseInput();
  ASSERT_EQ(peer.WaitExit(), 0);
  EXPECT_TRUE(RegisterHotKey(mine.id, 2, kModControl | kModAlt, 'Z').ok()) << "the kernel freed the ended holder's key";
  EXPECT_TRUE(UnregisterHotKey(mine.id, 2).ok());
}

}  // namespace
}  // namespace platform
