/*
 * Exercises the file helpers on real temporary folders. It covers AbsolutePath's text-only
 * normalising, the create, copy and move calls that never overwrite, and the modes of new files
 * and private folders. It also checks PathInfo against LinkInfo, how the tree walkers treat
 * symbolic links, and the known-folder lookups driven by environment variables. Failures are
 * checked by their codes from error_numbers.h rather than only by ok().
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error_numbers.h"
#include "platform/file_tree.h"
#include "platform/known_folders.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

std::string Cwd() {
  char buf[4096];
  // If getcwd fails this returns "", so the relative cases would then expect paths beginning at
  // "/".
  return ::getcwd(buf, sizeof(buf)) ? buf : "";
}

TEST(AbsolutePath, ResolvesDotsByTextAndReadsBackslashes) {
  const std::string cwd = Cwd();
  struct Case {
    const char* in;
    std::string out;
  };
  // ".." is resolved on the text alone, backslashes count as separators, and a trailing separator
  // is kept: "/a/b/../../c/" gives "/c/". ".." at the root stays at the root, and empty input
  // gives the working folder with a slash.
  const Case cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a/b/../../c/", "/c/"},
      {"/a/./b//c", "/a/b/c"},
      {"/bin/orvane\\..\\..\\", "/"},
      {"/opt/x/bin/..\\..\\Users\\db", "/opt/Users/db"},
      {"/..", "/"},
      {"rel/f", cwd + "/rel/f"},
      {"", cwd + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<std::string> got = AbsolutePath(c.in);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.out);
  }
}

TEST(Files, NothingThatExistsIsReplaced) {
  test_support::TempDir dir;
  const std::string a = dir.WriteFile("a", "first");
  const std::string b = dir.WriteFile("b", "second");
  // Each of the three calls meets the existing b and fails with kErrorAlreadyExists; the next line
  // shows b's content is untouched.
  EXPECT_EQ(CopyFileNoReplace(a, b).code(), kErrorAlreadyExists);
  EXPECT_EQ(MoveNoReplace(a, b).code(), kErrorAlreadyExists);
  EXPECT_EQ(CreateNewFile(b, 0600).code(), kErrorAlreadyExists);
  EXPECT_EQ(test_support::TempDir::ReadFile(b), "second");

  ASSERT_TRUE(CopyFileNoReplace(a, dir.Join("c")).ok());
  EXPECT_EQ(test_support::TempDir::ReadFile(dir.Join("c")), "first");
  ASSERT_TRUE(MoveNoReplace(a, dir.Join("d")).ok());
  EXPECT_EQ(PathInfo(a).status().code(), kErrorFileNotFound);
  // A folder as the source is refused with kErrorAccessDenied, and no partial "e" is left behind.
  EXPECT_EQ(CopyFileNoReplace(dir.path(), dir.Join("e")).code(), kErrorAccessDenied);  // a folder
  EXPECT_EQ(PathInfo(dir.Join("e")).status().code(), kErrorFileNotFound);
}

TEST(Files, NewFilesAndPrivateFoldersGetTheirModes) {
  test_support::TempDir dir;
  ASSERT_TRUE(CreateNewFile(dir.Join("owner"), 0600).ok());
  EXPECT_EQ(PathInfo(dir.Join("owner"))->mode, 0600u);

  Result<std::string> temp = CreateTempFile(dir.path(), "gt");
  ASSERT_TRUE(temp.ok());
  // rfind(..., 0) tests a prefix: the temporary name must start with the folder, then "/gt".
  EXPECT_EQ(temp->rfind(dir.path() + "/gt", 0), 0u);
  EXPECT_EQ(PathInfo(*temp)->mode, 0600u);
  EXPECT_NE(CreateTempFile(dir.path(), "gt").value(), *temp);

  // A trailing slash is accepted; the folder gets mode 0700.
  ASSERT_TRUE(MakePrivateFolder(dir.Join("mine/")).ok());
  EXPECT_EQ(PathInfo(dir.Join("mine"))->mode, 0700u);
  EXPECT_TRUE(MakePrivateFolder(dir.Join("mine")).ok());  // again: still ours
  ::chmod(dir.Join("mine").c_str(), 0777);
  // Once the folder is 0777 it no longer counts as private and is refused.
  EXPECT_FALSE(MakePrivateFolder(dir.Join("mine")).ok());  // others could plant files in it
  ASSERT_EQ(::symlink(dir.Join("mine").c_str(), dir.Join("link").c_str()), 0);
  // A link to a private folder is refused, even when written with a trailing slash.
  EXPECT_FALSE(MakePrivateFolder(dir.Join("link/")).ok());
}

TEST(Files, LookupsTellMissingFromMissingOnTheWay) {
  test_support::TempDir dir;
  const std::string file = dir.WriteFile("f", "12345");
  EXPECT_EQ(PathInfo(file)->size, 5u);
  EXPECT_EQ(PathInfo(file)->kind, FileKind::File);
  EXPECT_EQ(PathInfo(dir.Join("none")).status().code(), kErrorFileNotFound);
  // A path that runs through a regular file gives kErrorPathNotFound, unlike kErrorFileNotFound
  // for a missing last entry.
  EXPECT_EQ(PathInfo(file + "/under").status().code(), kErrorPathNotFound);
  ASSERT_EQ(::symlink(file.c_str(), dir.Join("l").c_str()), 0);
  EXPECT_EQ(PathInfo(dir.Join("l"))->kind, FileKind::File);
  // PathInfo follows the link to its target, while LinkInfo reports the link itself.
  EXPECT_EQ(LinkInfo(dir.Join("l"))->kind, FileKind::Link);
  Result<std::uint64_t> free_bytes = FreeSpace(dir.path());
  ASSERT_TRUE(free_bytes.ok());
  EXPECT_GT(*free_bytes, 0u);
}

// Builds: outside/precious, tree/sub/file, tree/to_outside -> outside, tree/to_file -> outside/precious.
struct LinkedTree {
  // The links hold absolute targets outside "tree", so a walker that followed them would reach
  // outside/precious.
  test_support::TempDir dir;
  LinkedTree() {
    dir.WriteFile("outside/precious", "keep me");
    dir.WriteFile("tree/sub/file", "inner");
    dir.WriteFile("tree/top", "top");
    ::symlink(dir.Join("outside").c_str(), dir.Join("tree/to_outside").c_str());
    ::symlink(dir.Join("outside/precious").c_str(), dir.Join("tree/to_file").c_str());
  }
};

TEST(FileTree, RemovalTakesLinksAwayButNeverWhatTheyPointAt) {
  LinkedTree t;
  std::vector<std::string> steps;
  ASSERT_TRUE(RemoveFolderContents(t.dir.Join("tree/"), [&](TreeStep, const std::string& p) {
                steps.push_back(p);
              }).ok());
  EXPECT_EQ(test_support::TempDir::ReadFile(t.dir.Join("outside/precious")), "keep me");
  // RemoveFolder succeeding with code 0 shows the walk left "tree" empty.
  EXPECT_EQ(RemoveFolder(t.dir.Join("tree")).code(), 0);  // empty now
  EXPECT_EQ(steps.size(), 5u);                            // top, two links, sub/file, sub/

  // A folder that is itself a link is not entered.
  ASSERT_EQ(::symlink(t.dir.Join("outside").c_str(), t.dir.Join("alias").c_str()), 0);
  // Given a path that is itself a link, the walk removes nothing from the target folder.
  EXPECT_TRUE(RemoveFolderContents(t.dir.Join("alias/"), nullptr).ok());
  EXPECT_EQ(test_support::TempDir::ReadFile(t.dir.Join("outside/precious")), "keep me");
}

TEST(FileTree, CopyRecreatesLinksAsLinks) {
  LinkedTree t;
  ASSERT_TRUE(MakeFolder(t.dir.Join("copy")).ok());
  ASSERT_TRUE(CopyFolderContents(t.dir.Join("tree"), t.dir.Join("copy/"), nullptr).ok());
  EXPECT_EQ(test_support::TempDir::ReadFile(t.dir.Join("copy/sub/file")), "inner");
  EXPECT_EQ(LinkInfo(t.dir.Join("copy/to_outside"))->kind, FileKind::Link);
  EXPECT_EQ(LinkInfo(t.dir.Join("copy/to_file"))->kind, FileKind::Link);
  char target[4096] = {};
  // readlink does not add a terminator; the zeroed buffer and the size minus one leave one in
  // place. The copy keeps the absolute target unchanged.
  ASSERT_GT(::readlink(t.dir.Join("copy/to_file").c_str(), target, sizeof(target) - 1), 0);
  EXPECT_EQ(std::string(target), t.dir.Join("outside/precious"));

  // Copying again replaces nothing: every entry fails, the first error is reported.
  t.dir.WriteFile("copy/top", "changed");
  // Every entry already exists in "copy", so the call returns kErrorAlreadyExists and the changed
  // "top" stays as it is.
  EXPECT_EQ(CopyFolderContents(t.dir.Join("tree"), t.dir.Join("copy"), nullptr).code(), kErrorAlreadyExists);
  EXPECT_EQ(test_support::TempDir::ReadFile(t.dir.Join("copy/top")), "changed");
}

using test_support::ScopedEnv;

TEST(KnownFolders, FollowTheXdgVariables) {
  test_support::TempDir dir;
  ScopedEnv home("HOME"), tmp("TMPDIR"), config("XDG_CONFIG_HOME"), data("XDG_DATA_DIRS");
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("TMPDIR", "relative/ignored", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_DATA_DIRS", "relative:/usr/share/x:/usr/share", 1);
  // A relative TMPDIR is ignored, so the result falls back to "/tmp/".
  EXPECT_EQ(TemporaryFolder(), "/tmp/");
  EXPECT_EQ(HomeFolder(), dir.path() + "/");
  // With XDG_CONFIG_HOME unset, the result is HOME plus ".config/".
  EXPECT_EQ(ConfigHomeFolder(), dir.path() + "/.config/");
  // The relative first entry of XDG_DATA_DIRS is skipped and the first absolute one is used.
  EXPECT_EQ(SharedDataFolder(), "/usr/share/x/");
  // Before user-dirs.dirs exists, Documents defaults to a folder under HOME.
  EXPECT_EQ(DocumentsFolder(), dir.path() + "/Documents/");

  dir.WriteFile(".config/user-dirs.dirs",
                "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  // "$HOME" inside the file is expanded, while the absolute XDG_DOCUMENTS_DIR is taken as written.
  EXPECT_EQ(DesktopFolder(), dir.path() + "/Schreibtisch/");
  EXPECT_EQ(DocumentsFolder(), "/srv/docs/");
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(TemporaryFolder(), dir.path() + "/");
}

}  // namespace
}  // namespace platform
