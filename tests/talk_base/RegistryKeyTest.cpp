/*
 * Tests RegistryKey against a platform::KeyValueStore kept in a temporary folder. A failed Open
 * leaves any key that is already open in place, and Close drops it. HresultFromWin32 turns
 * Win32-style codes into HRESULT-style values.
 */
#include "talk_base/files/RegistryKey.h"

#include <gtest/gtest.h>

#include "platform/KeyValueStore.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

TEST(RegistryKey, OpensExistingKeysAndKeepsTheOpenOneOnFailure) {
  test_support::TempDir dir;
  platform::KeyValueStore machine(dir.path());
  const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plugin";
  ASSERT_TRUE(machine.SetValue(kUninstall, "UninstallString", "/opt/plugin/uninstall").ok());

  RegistryKey key;
  EXPECT_EQ(key.Open(&machine, "SOFTWARE\\Missing"), static_cast<std::int32_t>(0x80070002u));
  EXPECT_FALSE(key.IsOpen());
  ASSERT_EQ(key.Open(&machine, kUninstall), 0);
  EXPECT_TRUE(key.HasValue("UninstallString"));
  EXPECT_FALSE(key.HasValue("DisplayName"));
  // The failing Open comes after a successful one, so the test shows that a failure keeps the
  // earlier handle rather than clearing it.
  EXPECT_EQ(key.Open(&machine, "SOFTWARE\\Missing"), static_cast<std::int32_t>(0x80070002u));
  EXPECT_TRUE(key.HasValue("UninstallString"));  // still the key opened before
  EXPECT_EQ(key.Close(), 0u);
  EXPECT_FALSE(key.HasValue("UninstallString"));
  EXPECT_EQ(key.CloseAsHresult(), 0);
}

// Zero and negative codes pass through unchanged. A positive code keeps its low 16 bits under
// 0x8007, so 0x12345 becomes 0x80072345.
TEST(RegistryKey, MapsWin32ErrorsToHresults) {
  EXPECT_EQ(HresultFromWin32(0), 0);
  EXPECT_EQ(HresultFromWin32(-5), -5);
  EXPECT_EQ(HresultFromWin32(5), static_cast<std::int32_t>(0x80070005u));
  EXPECT_EQ(HresultFromWin32(0x12345), static_cast<std::int32_t>(0x80072345u));
}

}  // namespace
}  // namespace talk_base
