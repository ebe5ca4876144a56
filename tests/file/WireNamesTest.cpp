/*
 * Checks two guards on names that come from a peer. OfferedFileName keeps a name only when it is a
 * single non-empty part other than . or .., with no separator, drive prefix or NUL.
 * FolderItemTarget turns a backslash-separated item into a path below its root and refuses climbs,
 * absolute or empty parts, and links leading out.
 */
#include "file/wire_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/support/TempDir.h"

TEST(WireNames, AnOfferedFileNameIsOnePartAndNothingElse) {
  struct Case {
    std::u16string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {u"report.pdf", "report.pdf"},
      {u"\u00e9t\u00e9 photo.jpg", "\u00e9t\u00e9 photo.jpg"},
      {u"..", std::nullopt},
      {u".", std::nullopt},
      {u"", std::nullopt},
      {u"dir\\a.txt", std::nullopt},
      {u"dir/a.txt", std::nullopt},
      {u"/etc/passwd", std::nullopt},
      {u"c:evil", std::nullopt},
      {std::u16string(u"a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OfferedFileName(std::u16string_view(c.name)), c.want);
}

TEST(WireNames, AFolderItemStaysBelowItsRoot) {
  test_support::TempDir dir;
  const std::string root = dir.Join("in");
  ASSERT_TRUE(platform::MakeFolder(root).ok());
  auto ok = FolderItemTarget(root + "/", "sub\\deeper\\a.txt");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), root + "/sub/deeper/a.txt");
  for (const char* bad : {"..\\outside.txt", "sub/../../x", "/abs", "", "a//b"}) {
    EXPECT_FALSE(FolderItemTarget(root, bad).ok()) << bad;
  }
  // The link points at the temp folder, which is the root's parent, so following it would leave
  // the root.
  ASSERT_EQ(symlink(dir.path().c_str(), (root + "/link").c_str()), 0);
  EXPECT_FALSE(FolderItemTarget(root, "link\\a.txt").ok()) << "through a link that leads out";
}
