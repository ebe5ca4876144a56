// Putting a new version's folder in place: replaced files kept until the commit, and a
// failure half-way undone so that the installation is as it was.
#include "updater/FolderReplacement.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

struct Tree {
  Tree() {
    dir.WriteFile("install/bin/orvane", "old client");
    dir.WriteFile("install/readme.txt", "old readme");
    dir.WriteFile("new/bin/orvane", "new client");
    dir.WriteFile("new/lib/extra.so", "new library");
  }
  std::string Read(const std::string& name) const { return test_support::TempDir::ReadFile(dir.Join(name)); }
  std::string install() const { return dir.Join("install/"); }
  std::string source() const { return dir.Join("new/"); }
  test_support::TempDir dir;
};

TEST(FolderReplacement, CommitLeavesTheNewVersionAndNoKeptFiles) {
  Tree tree;
  std::vector<std::string> prompted;
  FolderReplacement replacement([&](const std::string& name) { prompted.push_back(name); });
  ASSERT_TRUE(replacement.CopyFolder(tree.source(), tree.install()));
  replacement.Commit();
  EXPECT_EQ(tree.Read("install/bin/orvane"), "new client");
  EXPECT_EQ(tree.Read("install/lib/extra.so"), "new library");
  EXPECT_EQ(tree.Read("install/readme.txt"), "old readme");
  EXPECT_FALSE(fs::exists(tree.dir.Join("install/bin/orvane.orvane-old")));
  EXPECT_EQ(prompted, (std::vector<std::string>{"orvane", "extra.so"}));
}

TEST(FolderReplacement, AFailureHalfWayIsRolledBack) {
  Tree tree;
  // A plain file where the new version needs a folder: the copy of "zz/" fails after
  // bin/ and lib/ went in.
  tree.dir.WriteFile("new/zz/late.txt", "late");
  tree.dir.WriteFile("install/zz", "a file in the way");
  FolderReplacement replacement;
  EXPECT_FALSE(replacement.CopyFolder(tree.source(), tree.install()));
  EXPECT_EQ(tree.Read("install/bin/orvane"), "new client");  // half-way
  EXPECT_TRUE(replacement.Rollback());
  EXPECT_EQ(tree.Read("install/bin/orvane"), "old client");
  EXPECT_FALSE(fs::exists(tree.dir.Join("install/lib")));
  EXPECT_FALSE(fs::exists(tree.dir.Join("install/bin/orvane.orvane-old")));
  EXPECT_EQ(tree.Read("install/zz"), "a file in the way");
}

TEST(FolderReplacement, LinksInTheNewVersionAreNeverFollowed) {
  Tree tree;
  tree.dir.WriteFile("secret", "outside");
  fs::create_symlink(tree.dir.Join("secret"), tree.dir.Join("new/link"));
  FolderReplacement replacement;
  EXPECT_FALSE(replacement.CopyFolder(tree.source(), tree.install()));
  replacement.Rollback();
  EXPECT_FALSE(fs::exists(tree.dir.Join("install/link")));
  EXPECT_EQ(tree.Read("install/bin/orvane"), "old client");
}

}  // namespace
}  // namespace updater
