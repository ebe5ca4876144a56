/*
 * Tests path checks. CheckRelativePath turns backslashes into slashes and drops a trailing slash.
 * It refuses empty, absolute, drive-letter, ".", ".." and double-slash paths, and names holding a
 * NUL. PathBeneath joins a checked path under a root; it accepts parts that do not exist yet but
 * refuses any symbolic link on the way or at the end.
 */
#include "platform/relative_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

TEST(RelativePath, KeepsWhatStaysBelowAndRefusesTheRest) {
  struct Case {
    const char* raw;
    const char* want;  // null: refused
  };
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"dir/sub/a.txt", "dir/sub/a.txt"},
      {"dir\\sub\\a.txt", "dir/sub/a.txt"},
      {"dir/", "dir"},
      {"..a/b..", "..a/b.."},
      {"", nullptr},
      {"/etc/passwd", nullptr},
      {"\\share\\x", nullptr},
      {"c:/x", nullptr},
      {"C:\\x", nullptr},
      {"..", nullptr},
      {"a/../../b", nullptr},
      {"a\\..\\b", nullptr},
      {"./a", nullptr},
      {"a//b", nullptr},
      {"a/./b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    platform::Result<std::string> got = platform::CheckRelativePath(c.raw);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok());
    } else {
      ASSERT_TRUE(got.ok()) << got.status().message();
      EXPECT_EQ(got.value(), c.want);
    }
  }
  // The explicit length of 3 keeps the embedded NUL, which a plain C-string literal would cut at
  // "a".
  EXPECT_FALSE(platform::CheckRelativePath(std::string("a\0b", 3)).ok());
}

TEST(RelativePath, PathBeneathRefusesALinkOnTheWayOrAtTheEnd) {
  test_support::TempDir tree;
  tree.WriteFile("real/file.txt", "x");
  // "out" links outside the tree and "real/last" links to a file inside it; both are refused, so
  // the link itself is refused and not just where it leads.
  ASSERT_EQ(::symlink("/tmp", tree.Join("out").c_str()), 0);
  ASSERT_EQ(::symlink(tree.Join("real/file.txt").c_str(), tree.Join("real/last").c_str()), 0);

  platform::Result<std::string> inside = platform::PathBeneath(tree.path(), "real\\file.txt");
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(inside.value(), tree.Join("real/file.txt"));
  // None of "new/deeper/f" exists yet, and it is still accepted and joined under the root.
  platform::Result<std::string> missing = platform::PathBeneath(tree.path(), "real/new/deeper/f");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value(), tree.Join("real/new/deeper/f"));

  EXPECT_FALSE(platform::PathBeneath(tree.path(), "out/x").ok());
  EXPECT_FALSE(platform::PathBeneath(tree.path(), "real/last").ok());
  EXPECT_FALSE(platform::PathBeneath(tree.path(), "../x").ok());
}

}  // namespace
