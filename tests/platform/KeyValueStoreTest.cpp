/*
 * Tests KeyValueStore, a registry-like store kept in a file under the folder given to its
 * constructor. Key paths accept backslash or slash, and key and value names match regardless of
 * case. Values may hold any bytes. Separate instances see each other's writes. The file is 0600
 * inside a 0700 folder, damaged lines are skipped on load, and concurrent instances writing the
 * same key lose no values.
 */
#include "platform/KeyValueStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

TEST(KeyValueStore, KeepsValuesAcrossInstancesWhateverTheyHold) {
  test_support::TempDir dir;
  const std::string folder = dir.Join("config/orvane");  // created on the first write
  // The value mixes tab, newline, backslash, carriage return and non-ASCII bytes, all of which the
  // stored form must carry through the round trip checked at 548.
  const std::string tricky = "tab\there\nline\\back\r\xE6\x88\xAA\xE5\xB1\x8F";
  {
    KeyValueStore store(folder);
    ASSERT_TRUE(store.SetValue("SOFTWARE\\Vendor\\Plugin", "UninstallString", "/opt/plugin/uninstall").ok());
    // The slashes and trailing separator name the same key as the line above, and the value name
    // contains a tab.
    ASSERT_TRUE(store.SetValue("SOFTWARE/Vendor/Plugin/", "Odd\tName", tricky).ok());
  }
  KeyValueStore other(folder);
  // Key and value names are found in a different case from the one they were written with.
  Result<std::string> got = other.GetValue("software\\vendor\\PLUGIN", "uninstallstring");
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(*got, "/opt/plugin/uninstall");
  Result<std::string> odd = other.GetValue("SOFTWARE\\Vendor\\Plugin", "Odd\tName");
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*odd, tricky);

  struct stat st {};
  ASSERT_EQ(::stat(other.FilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No entry whose name begins with ".registry" may remain after the writes.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {  // no temporary left behind
    EXPECT_EQ(entry.path().filename().string().rfind(".registry", 0), std::string::npos) << entry.path();
  }
}

TEST(KeyValueStore, KeysValuesAndTheirAbsence) {
  test_support::TempDir dir;
  KeyValueStore store(dir.path());
  EXPECT_FALSE(store.HasKey("A"));
  // A value under a key that does not exist reports kErrorFileNotFound.
  EXPECT_EQ(store.GetValue("A", "v").status().code(), kErrorFileNotFound);
  ASSERT_TRUE(store.SetValue("A\\B\\C", "v", "1").ok());
  // "A B" with a space is a key of its own, distinct from "A\B".
  ASSERT_TRUE(store.CreateKey("A B").ok());
  ASSERT_TRUE(store.SetValue("A\\B2", "w", "2").ok());

  struct Case {
    const char* key;
    bool exists;
  };
  // Parents of a written key exist without being created ("A" from "A\B\C"), and a trailing
  // separator is ignored. A child such as "A\B\C\D" does not exist.
  const Case keys[] = {{"A", true}, {"a\\b", true}, {"A\\B\\C", true}, {"A\\B\\C\\D", false},
                       {"A\\", true}, {"A B", true}, {"A\\B\\", true}, {"B", false}};
  for (const Case& c : keys) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store.HasKey(c.key), c.exists);
  }
  EXPECT_EQ(store.GetValue("A\\B\\C", "missing").status().code(), kErrorFileNotFound);
  EXPECT_EQ(store.DeleteValue("A\\B\\C", "missing").code(), kErrorFileNotFound);
  // "V" removes the value written as "v", since value names ignore case.
  ASSERT_TRUE(store.DeleteValue("A\\B\\C", "V").ok());
  EXPECT_FALSE(store.HasValue("A\\B\\C", "v"));
  EXPECT_TRUE(store.HasKey("A\\B\\C"));  // a key outlives its last value

  // Deleting "a\b" removes "A\B\C" too, while "A\B2" and "A B" stay even though they start with
  // the same text.
  ASSERT_TRUE(store.DeleteKey("a\\b").ok());  // with everything below it, not its look-alikes
  EXPECT_FALSE(store.HasKey("A\\B\\C"));
  EXPECT_TRUE(store.HasValue("A\\B2", "w"));
  EXPECT_TRUE(store.HasKey("A B"));
  EXPECT_EQ(store.DeleteKey("A\\B").code(), kErrorFileNotFound);
}

TEST(KeyValueStore, SkipsDamagedLinesAndKeepsTheRest) {
  test_support::TempDir dir;
  // The file holds a header, one good record, a line with no tabs, a value record missing its data
  // field and a key record with an empty name. Only "good" survives the load.
  dir.WriteFile("registry.txt", "# orvane key-value store 1\nV\tK\tgood\t1\ngarbage line\nV\tK\tshort\nK\t\n");
  KeyValueStore store(dir.path());
  EXPECT_TRUE(store.HasValue("K", "good"));
  EXPECT_FALSE(store.HasValue("K", "short"));
  // Writing after a damaged load keeps the good value, as the next line checks.
  ASSERT_TRUE(store.SetValue("K", "next", "2").ok());
  EXPECT_EQ(store.GetValue("K", "good").value(), "1");
}

TEST(KeyValueStore, ConcurrentWritersLoseNothing) {
  test_support::TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&dir, t] {
      // The threads share no instance, so the 80 distinct names checked afterwards can only all
      // survive if the store's own file handling lets no write lose another's.
      KeyValueStore store(dir.path());  // each writer on its own, as separate processes would be
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(store.SetValue("K", std::to_string(t) + "-" + std::to_string(i), "x").ok());
      }
    });
  }
  for (std::thread& w : writers) w.join();
  KeyValueStore store(dir.path());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(store.HasValue("K", std::to_string(t) + "-" + std::to_string(i)));
  }
}

}  // namespace
}  // namespace platform
