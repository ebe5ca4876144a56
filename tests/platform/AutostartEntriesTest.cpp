/*
 * Checks that autostart entries are written as desktop files in a given folder, read back to the
 * exact program path, and removed, with errors given as error-number codes.
 */
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

#include "platform/error_numbers.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

TEST(AutostartEntries, SetGetRemoveRoundTripsAWritableDesktopFile) {
  test_support::TempDir dir;
  AutostartEntries entries(dir.Join("config/autostart"));
  EXPECT_EQ(entries.Get("orvane").status().code(), kErrorFileNotFound);
  ASSERT_TRUE(entries.Set("orvane", "/opt/orvane/bin/orvane").ok()) << "the folder is made when missing";
  const std::string text = test_support::TempDir::ReadFile(dir.Join("config/autostart/orvane.desktop"));
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/orvane/bin/orvane\"\n"), std::string::npos);
  EXPECT_EQ(entries.Get("orvane").value(), "/opt/orvane/bin/orvane");
  ASSERT_TRUE(entries.Remove("orvane").ok());
  EXPECT_EQ(entries.Remove("orvane").code(), kErrorFileNotFound);
  EXPECT_EQ(entries.Get("orvane").status().code(), kErrorFileNotFound);
}

TEST(AutostartEntries, PathsWithShellCharactersAreQuotedAndReadBack) {
  test_support::TempDir dir;
  AutostartEntries entries(dir.path());
  const char* const paths[] = {"/a b/or\"vane", "/x/$HOME/`id`/o", "/back\\slash/orvane"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(entries.Set("orvane", path).ok());
    EXPECT_EQ(entries.Get("orvane").value(), path);
  }
  const std::string text = test_support::TempDir::ReadFile(dir.Join("orvane.desktop"));
  // One backslash in the path is written as four in the file, and still reads back as one.
  EXPECT_NE(text.find("Exec=\"/back\\\\\\\\slash/orvane\""), std::string::npos) << text;
}

TEST(AutostartEntries, RefusesNamesThatAreNotPlainFileNames) {
  test_support::TempDir dir;
  AutostartEntries entries(dir.path());
  // An empty name, a parent step, a slash and a leading dot are each refused.
  for (const char* name : {"", "../x", "a/b", ".hidden"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(entries.Set(name, "/p").code(), kErrorInvalidName);
  }
  // A line break in the path, which would add a line to the entry, is refused with the same code.
  EXPECT_EQ(entries.Set("orvane", "/p\nX-Evil=1").code(), kErrorInvalidName);
  dir.WriteFile("foreign.desktop", "[Desktop Entry]\nExec=foreign --flag\n");
  // An entry written by something else, with an unquoted Exec line, is refused on reading rather
  // than returned.
  EXPECT_EQ(AutostartEntries(dir.path()).Get("foreign").status().code(), kErrorInvalidName);
}

}  // namespace
}  // namespace platform
