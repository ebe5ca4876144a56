/*
 * Tests hot-key text parsing, registration and presses, and the autostart status, on settings
 * objects built over a temp tree. A helper program holds keys in another process so that
 * registration conflicts can be staged. Listeners record the names of the config events they
 * receive, and real presses arrive through the message loop. The autostart test checks that
 * RunOnStartup follows the autostart entry and not only the stored value.
 */
#include "app/settings/XSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/autostart_entry.h"
#include "platform/hot_keys.h"
#include "tests/app/settings/SettingsTestSupport.h"
#include "tests/support/PeerProgram.h"

namespace {

using settings_test::kUser;
using settings_test::MakeSettings;
using test_support::TempDir;

// The result of ReadValue is ignored, so a failed read shows as an empty string.
std::string Read(XSettings& s, const char* section, const char* key) {
  std::string value;
  s.ReadValue(section, key, &value, kValueBufferBytes);
  return value;
}

TEST(XSettingsHotKeys, ParsesModifiersAnywhereAndOneKeyAfterTheLastPlus) {
  struct Case {
    const char* text;
    std::uint32_t modifiers;
    std::uint32_t key;
  };
  // The expectations give Ctrl 2, Alt 1, Shift 4 and Win 8, summed in any order. A key comes only
  // from an upper-case letter, a digit or F1 to F12 after the last plus, with a modifier before
  // it: F5 and +A both yield 0, F01 reads as F1, and F0 and F13 read as nothing.
  const Case cases[] = {
      {"Ctrl+Alt+Z", 3, 0x5A}, {"Ctrl+Q", 2, 0x51},       {"Shift+F12", 4, 0x7B},    {"Win+5", 8, 0x35},
      {"Alt+Ctrl+Shift+Win+Z", 15, 'Z'}, {"Ctrl+F1", 2, 0x70}, {"Ctrl+a", 2, 0},   {"Ctrl+F13", 2, 0},
      {"Ctrl+", 2, 0},         {"F5", 0, 0},              {"+A", 0, 0},              {"Ctrl+Win", 10, 0},
      {"Ctrl+F01", 2, 0x70},   {"Ctrl+F0", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XSettings::ParseModifiers(c.text), c.modifiers);
    EXPECT_EQ(XSettings::ParseKey(c.text), c.key);
  }
}

struct Heard {
  std::vector<std::string> names;
};

void Record(void* context, int, const ConfigEvent* event) { static_cast<Heard*>(context)->names.push_back(event->name); }

TEST(XSettingsHotKeys, RegisteredChangedAndRefusedWhileAnotherProcessHoldsTheKey) {
  test_support::ScopedRuntimeDir runtime;
  TempDir dir;
  auto s = MakeSettings(dir);
  s->SetUser(kUser);
  test_support::PeerProgram peer({"hotkey-hold"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  peer.WriteLine("register 2 81");  // Ctrl+Q, the screen-snap default
  ASSERT_EQ(peer.ReadLine(), "registered");

  Heard heard;
  for (const char* key : {"TopMost", "ShowStranger", "SCREENSNAP_FAILED"}) {
    s->AddConfigListener(&heard, 0, Record, key, "t");
  }
  std::string failed;
  // Registration returns 1 even when a key fails. The failed keys come back one per line, the
  // failure is stored as SCREENSNAP_FAILED, and listeners hear that flag before TopMost and
  // ShowStranger.
  ASSERT_EQ(s->RegisterHotKeys(&failed), 1);
  EXPECT_EQ(failed, "Ctrl+Q\n");
  EXPECT_EQ(Read(*s, "ACCKEY", "SCREENSNAP_FAILED"), "1");
  EXPECT_EQ(heard.names, (std::vector<std::string>{"SCREENSNAP_FAILED", "TopMost", "ShowStranger"}));
  // TryRegisterHotKey returns 1 when the key could not be taken.
  EXPECT_EQ(s->TryRegisterHotKey(true, "Ctrl+Q"), 1);
  EXPECT_EQ(s->TryRegisterHotKey(true, "Ctrl+q"), 1) << "invalid counts as failed";

  // Changing the key registers the new one and clears the failed flag.
  ASSERT_EQ(s->SetHotKey("SCREENSNAP", "Ctrl+Alt+Q"), 1);
  EXPECT_EQ(Read(*s, "ACCKEY", "SCREENSNAP"), "Ctrl+Alt+Q");
  EXPECT_EQ(Read(*s, "ACCKEY", "SCREENSNAP_FAILED"), "0");
  peer.WriteLine("unregister");
  ASSERT_EQ(peer.ReadLine(), "unregistered");
  // By the parse table, 3 and 81 are Ctrl+Alt+Q.
  peer.WriteLine("register 3 81");
  EXPECT_EQ(peer.ReadLine(), "refused 1409") << "the new key is ours now";

  // Each of these failed to parse in the table above, so the stored key stays Ctrl+Alt+Q.
  for (const char* bad : {"Ctrl+a", "Ctrl+F13", "Ctrl+", "F5", "+A", "Ctrl+Win"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s->SetHotKey("SCREENSNAP", bad), 0);
  }
  EXPECT_EQ(Read(*s, "ACCKEY", "SCREENSNAP"), "Ctrl+Alt+Q");
  // The text is 5 + 120 + 2 = 127 bytes.
  EXPECT_EQ(s->SetHotKey("SCREENSNAP", "Ctrl+" + std::string(120, 'W') + "+Q"), 0) << "too long to store";

  // 8 and 65 are Win+A, taken by the peer before the settings object tries it, so SetHotKey
  // returns 0 yet still stores the text.
  peer.WriteLine("register 8 65");
  ASSERT_EQ(peer.ReadLine(), "registered");
  EXPECT_EQ(s->SetHotKey("GETMESSAGE", "Win+A"), 0);
  EXPECT_EQ(Read(*s, "ACCKEY", "GETMESSAGE"), "Win+A") << "stored, though it is not registered";
  peer.CloseInput();
  EXPECT_EQ(peer.WaitExit(), 0);

  // After the peer has exited, an empty text clears the stored key.
  ASSERT_EQ(s->SetHotKey("GETMESSAGE", ""), 1) << "removing a key that is not registered";
  EXPECT_EQ(Read(*s, "ACCKEY", "GETMESSAGE"), "");
}

TEST(XSettingsHotKeys, BothFailedTextsStayWithinTheHundredBytes) {
  test_support::ScopedRuntimeDir runtime;
  TempDir dir;
  auto s = MakeSettings(dir);
  s->SetUser(kUser);
  const std::string long_text = "Ctrl" + std::string(70, '-') + "+q";  // invalid: a lower-case key
  s->WriteValue("ACCKEY", "GETMESSAGE", long_text, 1);
  s->WriteValue("ACCKEY", "SCREENSNAP", "Ctrl+" + std::string(80, 'x'), 1);
  std::string failed;
  ASSERT_EQ(s->RegisterHotKeys(&failed), 1);
  // GETMESSAGE's 76-byte text and its newline come first; SCREENSNAP's 85 bytes are then cut so
  // the whole stays kHotKeyTextBytes - 1 long.
  EXPECT_EQ(failed.size(), kHotKeyTextBytes - 1);
  EXPECT_EQ(failed.compare(0, long_text.size() + 1, long_text + "\n"), 0) << "GETMESSAGE first";
  std::string got;
  s->WriteValue("ACCKEY", "GETMESSAGE", std::string(150, 'k'), 1);
  s->GetHotKey("GETMESSAGE", &got);
  // GetHotKey also cuts a stored text, here from 150 bytes down to 99.
  EXPECT_EQ(got, std::string(99, 'k'));
}

TEST(XSettingsHotKeys, APressCallsTheListenersOfItsName) {
  test_support::ScopedRuntimeDir runtime;
  TempDir dir;
  auto s = MakeSettings(dir);
  s->SetUser(kUser);
  Heard heard;
  s->AddConfigListener(&heard, 0, Record, "GETMESSAGE", "a");
  s->AddConfigListener(&heard, 0, Record, "GETMESSAGE", "b");
  s->AddConfigListener(&heard, 0, Record, "SCREENSNAP", "c");
  std::string failed;
  s->RegisterHotKeys(&failed);
  ASSERT_EQ(failed, "");
  ASSERT_TRUE(platform::PressHotKey(platform::kModControl | platform::kModAlt, 'Z'));
  ASSERT_TRUE(settings_test::PumpUntil([&] { return heard.names.size() >= 2; }));
  // One press calls both GETMESSAGE listeners in turn and never the SCREENSNAP one.
  EXPECT_EQ(heard.names, (std::vector<std::string>{"GETMESSAGE", "GETMESSAGE"}));
  s.reset();  // lets the keys go with the window
  // With the settings object gone the key is no longer registered, so the press finds no taker.
  EXPECT_FALSE(platform::PressHotKey(platform::kModControl | platform::kModAlt, 'Z'));
}

TEST(XSettingsAutoStart, RunOnStartupFollowsTheSessionsAutostartEntry) {
  TempDir dir;
  auto s = MakeSettings(dir);
  s->InitGlobal();
  // InitGlobal stores 1 by default, but GetStatus checks the autostart entry, finds none and
  // writes 0 back.
  EXPECT_EQ(Read(*s, "GLOBAL", "RunOnStartup"), "1");
  EXPECT_EQ(s->GetStatus("GLOBAL", "RunOnStartup"), 0) << "no entry: the file follows";
  EXPECT_EQ(Read(*s, "GLOBAL", "RunOnStartup"), "0");

  ASSERT_EQ(s->SetStatus("GLOBAL", "RunOnStartup", 1), 1);
  EXPECT_EQ(s->IsAutoStart(), 1);
  EXPECT_EQ(Read(*s, "GLOBAL", "RunOnStartup"), "1");
  // SetStatus creates a desktop entry whose Exec line quotes the program path.
  EXPECT_NE(TempDir::ReadFile(dir.Join("autostart/orvane.desktop")).find("Exec=\"" + dir.Join("bin/orvane") + "\""),
            std::string::npos);

  ASSERT_TRUE(platform::AutostartEntries(dir.Join("autostart")).Set("orvane", dir.Join("BIN/ORVANE")).ok());
  EXPECT_EQ(s->IsAutoStart(), 1) << "a differently cased path still counts";
  ASSERT_TRUE(platform::AutostartEntries(dir.Join("autostart")).Set("orvane", "/elsewhere/orvane").ok());
  // An entry for another program path does not count.
  EXPECT_EQ(s->IsAutoStart(), 0);

  ASSERT_EQ(s->SetStatus("GLOBAL", "RunOnStartup", 0), 1);
  EXPECT_EQ(s->IsAutoStart(), 0);
  EXPECT_EQ(Read(*s, "GLOBAL", "RunOnStartup"), "0");
  EXPECT_EQ(s->SetAutoStart(false), 0) << "nothing left to remove";
}

}  // namespace
