/*
 * Exercises the shell's startup choices one at a time. The elevation cases feed command lines, OS
 * versions and the limited-user flag straight into `ElevationDecision`. The capture plug-in cases
 * pair a file-backed `KeyValueStore` with a copied stub program that records its arguments in a
 * `.args` file. The shortcut case lays out a fake folder tree and checks which links
 * `RenameShortcuts` renames. The instance-slot case starts `PeerProgram` processes that hold the
 * slot mutexes and then claims slots against them.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/KeyValueStore.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Only an empty line or "-auto" (any case) relaunches, and only on 6.x, or on 5.1 when the user is
// limited. Both 6.x cases relaunch with limited false, while 5.1 with limited false gives None.
// Version 5.0, version 5.2, no version, and a line that is already "-Admin" or "-AdminAuto" never
// relaunch. The last rule keeps a relaunched copy from relaunching again.
TEST(ElevationDecision, OnlyAnEmptyOrAutoCommandLineOnVistaOrAnXpLimitedUserRelaunches) {
  struct Case {
    const char* what;
    const char* command_line;
    std::optional<OsVersion> os;
    bool limited;
    Relaunch want;
  };
  const Case cases[] = {
      {"empty on Vista", "", OsVersion{6, 0}, false, Relaunch::Admin},
      {"auto on Windows 7, any case", "-AUTO", OsVersion{6, 1}, false, Relaunch::AdminAuto},
      {"auto on XP for an administrator", "-auto", OsVersion{5, 1}, false, Relaunch::None},
      {"auto on XP for a limited user", "-auto", OsVersion{5, 1}, true, Relaunch::AdminAuto},
      {"empty on XP for a limited user", "", OsVersion{5, 1}, true, Relaunch::Admin},
      {"Windows 2000", "", OsVersion{5, 0}, true, Relaunch::None},
      {"XP x64 / Server 2003", "", OsVersion{5, 2}, true, Relaunch::None},
      {"the relaunched copy", "-Admin", OsVersion{6, 0}, true, Relaunch::None},
      {"the relaunched auto copy", "-AdminAuto", OsVersion{6, 0}, true, Relaunch::None},
      {"no version to read", "", std::nullopt, true, Relaunch::None},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case's description, because all the cases share one EXPECT
    // line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ElevationDecision(c.command_line, c.os, c.limited), c.want);
  }
  EXPECT_EQ(RelaunchParameters(Relaunch::Admin), " -Admin");
  EXPECT_EQ(RelaunchParameters(Relaunch::AdminAuto), "-AdminAuto");
}

// Uses the running system's own version with limited set to true, so even the inputs that relaunch
// in the table above must give None here.
TEST(ElevationDecision, LinuxNeverRelaunches) {
  for (const char* line : {"", "-auto", "-Admin"}) EXPECT_EQ(ElevationDecision(line, CurrentOsVersion(), true), Relaunch::None);
  char arg0[] = "orvane", arg1[] = "-auto", arg2[] = "x";
  char* argv[] = {arg0, arg1, arg2};
  // With argc 1 only argv[0] exists, and it is never part of the result. With argc 3 the remaining
  // arguments are joined by one space: "-auto" and "x" give "-auto x".
  EXPECT_EQ(CommandLineOf(1, argv), "");
  EXPECT_EQ(CommandLineOf(3, argv), "-auto x");
}

TEST(CapturePlugin, InstalledPluginStartsNothingAMissingOneStartsItsInstaller) {
  test_support::TempDir dir;
  platform::KeyValueStore registry(dir.Join("registry"));
  const std::string bin = dir.Join("bin") + "/";
  const std::string installer = bin + "CaptureSetup";
  shell_test::CopyProgram(shell_test::StubProgram(), installer);

  // The registry has no uninstall entry yet, so the plug-in counts as absent and `CaptureSetup` is
  // started from bin with "/S". A true result here only means the start succeeded.
  ASSERT_TRUE(EnsureCapturePlugin(&registry, bin));
  // The installer runs as a separate process and writes its `.args` file on its own schedule, so
  // the test polls for the file before reading it.
  ASSERT_TRUE(shell_test::WaitForFile(installer + ".args"));
  EXPECT_EQ(shell_test::RecordedArgs(installer), (std::vector<std::string>{installer, "/S"}));
  std::filesystem::remove(installer + ".args");

  // The installed plug-in leaves an uninstall entry; key and value names fold case.
  ASSERT_TRUE(registry.SetValue(std::string(kCapturePluginKey), "uninstallstring", "x").ok());
  // With the installer deleted, any attempt to start it would fail and return false, as the next
  // test shows. The true result therefore proves the lowercase value name was found and nothing
  // was started.
  std::filesystem::remove(installer);
  EXPECT_TRUE(EnsureCapturePlugin(&registry, bin));
}

TEST(CapturePlugin, AnInstallerThatCannotStartIsAnError) {
  test_support::TempDir dir;
  platform::KeyValueStore registry(dir.Join("registry"));
  // A key that exists but has no uninstall value still counts as not installed.
  ASSERT_TRUE(registry.CreateKey(std::string(kCapturePluginKey)).ok());  // key without the value
  test_support::LogCapture log(talk_base::LS_ERROR);
  // No `CaptureSetup` exists under the temp dir, so starting it fails. `EnsureCapturePlugin`
  // returns false and logs the failure at error level.
  EXPECT_FALSE(EnsureCapturePlugin(&registry, dir.path() + "/"));
  EXPECT_TRUE(log.Contains("capture plug-in installer, error 2")) << log.Text();
}

// Only the three folders passed in are searched. Each file under the common desktop, the pinned
// taskbar, the quick launch folder and the Orvane menu that has "orvane" in its name gets that
// part replaced by the product name, including names where it is only one word of several.
TEST(RenameShortcuts, ProgramShortcutsTakeTheProductNameInTheirFolders) {
  test_support::TempDir dir;
  const std::string desktop = dir.Join("common-desktop") + "/";
  const std::string app_data = dir.Join("appdata") + "/";
  const std::string programs = dir.Join("programs") + "/";
  const std::string own_desktop = dir.Join("my-desktop") + "/";
  const std::string taskbar = app_data + "Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar/";
  const std::string quick = app_data + "Microsoft/Internet Explorer/Quick Launch/";
  const std::string menu = programs + "Orvane/";
  const std::string product = "\xE6\xAC\xA7\xE6\xA2\xB5\xE5\x8D\x8F\xE5\x90\x8C";  // 欧梵协同
  for (const std::string& file :
       {desktop + "orvane.lnk", own_desktop + "orvane.lnk", taskbar + "orvane.lnk", quick + "orvane.lnk",
        menu + "orvane.lnk", menu + "orvane \xE7\xBD\x91\xE7\xAB\x99.url", menu + "\xE5\x8D\xB8\xE8\xBD\xBD orvane.lnk"}) {
    // `WriteFile` takes a path relative to the temp dir, so the dir path and its following '/' are
    // cut off the front.
    dir.WriteFile(file.substr(dir.path().size() + 1), "link");
  }
  // A shortcut already under the new name is kept, and the old one stays beside it.
  dir.WriteFile(quick.substr(dir.path().size() + 1) + product + ".lnk", "kept");

  // An empty string means a folder that is not known; such folders are skipped and the call still
  // returns 0.
  EXPECT_EQ(RenameShortcuts({desktop, app_data, programs}), 0);

  const auto exists = [](const std::string& p) { return std::filesystem::exists(p); };
  EXPECT_TRUE(exists(desktop + product + ".lnk"));
  EXPECT_FALSE(exists(desktop + "orvane.lnk"));
  EXPECT_TRUE(exists(own_desktop + "orvane.lnk")) << "the user's own desktop is not touched";
  EXPECT_TRUE(exists(taskbar + product + ".lnk"));
  EXPECT_EQ(test_support::TempDir::ReadFile(quick + product + ".lnk"), "kept");
  EXPECT_TRUE(exists(quick + "orvane.lnk"));
  EXPECT_TRUE(exists(menu + product + ".lnk"));
  EXPECT_TRUE(exists(menu + product + " \xE7\xBD\x91\xE7\xAB\x99.url"));
  EXPECT_TRUE(exists(menu + "\xE5\x8D\xB8\xE8\xBD\xBD " + product + ".lnk"));

  // Unknown folders are skipped.
  EXPECT_EQ(RenameShortcuts({"", "", ""}), 0);
}

// Each peer holds the named mutex of one slot, so every one of the `kInstanceSlots` slots is taken
// before the first claim.
TEST(InstanceSlots, TenRunningClientsLeaveNoSlotAndAnEndedOneFreesItsSlot) {
  test_support::ScopedRuntimeDir runtime;
  std::vector<std::unique_ptr<test_support::PeerProgram>> holders;
  for (int i = 0; i < kInstanceSlots; ++i) {
    holders.push_back(std::make_unique<test_support::PeerProgram>(std::vector<std::string>{"mutex", InstanceSlotName(i)}));
    // Waiting for "created" makes sure the peer's mutex exists before the next peer starts and
    // before any claim is tried.
    ASSERT_EQ(holders.back()->ReadLine(), "created");
  }
  EXPECT_FALSE(ClaimInstanceSlot().has_value());

  holders[6]->WriteLine("die");  // ends holding it
  // Waiting for the exit makes sure slot 6's mutex has been abandoned, not just asked to go,
  // before the claims below.
  ASSERT_NE(holders[6]->WaitExit(), -1000);
  holders[3]->WriteLine("release");
  ASSERT_EQ(holders[3]->ReadLine(), "released");
  int slot = -1;
  // Claims go to the lowest free slot first and report its index through the pointer: slot 3 was
  // released cleanly, so it comes before the abandoned slot 6.
  auto first = ClaimInstanceSlot(&slot);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(slot, 3);
  EXPECT_TRUE(first->owned());
  auto second = ClaimInstanceSlot(&slot);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(slot, 6) << "a client that ended without letting go frees its slot too";
  EXPECT_FALSE(ClaimInstanceSlot().has_value());
}

}  // namespace
