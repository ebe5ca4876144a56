/*
 * Checks how CreateUniqueFile picks a free name for a PathName it rewrites in place, and whether
 * it also creates that file depending on its second argument. When the name is taken, it tries the
 * base name with "-1", "-2" and so on before the extension, up to "-100", and fails once all of
 * those exist. With false it only tests names, so a later call can return the same name again. A
 * PathName holding just a folder gets a generated name beginning "gt", and a folder that does not
 * exist makes the call fail.
 */
#include "talk_base/files/unique_file.h"

#include <gtest/gtest.h>

#include "talk_base/files/Filesystem.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

using test_support::TempDir;

// "photo.jpg" and "photo-1.jpg" are both taken, so the first free candidate is "photo-2.jpg".
TEST(CreateUniqueFile, NumbersTheBaseNameUntilOneIsFree) {
  TempDir dir;
  dir.WriteFile("photo.jpg", "original");
  dir.WriteFile("photo-1.jpg", "first copy");
  PathName path(dir.Join("photo.jpg"));
  ASSERT_TRUE(CreateUniqueFile(&path, false));
  EXPECT_EQ(path.FileName(), "photo-2.jpg");
  EXPECT_TRUE(Filesystem::IsAbsent(path));  // only tested, not made

  PathName fresh(dir.Join("fresh.txt"));
  ASSERT_TRUE(CreateUniqueFile(&fresh, true));
  EXPECT_EQ(fresh.FileName(), "fresh.txt");
  EXPECT_TRUE(Filesystem::IsFile(fresh));

  // The false call above left "photo-2.jpg" uncreated, so the same name is chosen again, and
  // neither existing file is overwritten.
  PathName again(dir.Join("photo.jpg"));
  ASSERT_TRUE(CreateUniqueFile(&again, true));
  EXPECT_EQ(again.FileName(), "photo-2.jpg");
  EXPECT_EQ(TempDir::ReadFile(dir.Join("photo.jpg")), "original");
  EXPECT_EQ(TempDir::ReadFile(dir.Join("photo-1.jpg")), "first copy");
}

TEST(CreateUniqueFile, FailsOnceEveryNameIsTaken) {
  TempDir dir;
  dir.WriteFile("full.bin", "0");
  // The base name plus full-1 through full-100 make 101 files, which fill every candidate the
  // search tries.
  for (int n = 1; n <= 100; ++n) dir.WriteFile("full-" + std::to_string(n) + ".bin", std::to_string(n));
  for (bool create : {false, true}) {
    SCOPED_TRACE(create);
    PathName path(dir.Join("full.bin"));
    EXPECT_FALSE(CreateUniqueFile(&path, create));
  }
  EXPECT_EQ(TempDir::ReadFile(dir.Join("full-100.bin")), "100");  // the last name was tested, not overwritten
  // One free name at the very end is still found.
  ASSERT_EQ(std::remove(dir.Join("full-100.bin").c_str()), 0);
  PathName path(dir.Join("full.bin"));
  ASSERT_TRUE(CreateUniqueFile(&path, true));
  EXPECT_EQ(path.FileName(), "full-100.bin");
}

TEST(CreateUniqueFile, EmptyNamesUseTheTemporaryFolder) {
  TempDir dir;
  PathName in_folder;
  in_folder.AssignFolder(dir.path());
  ASSERT_TRUE(CreateUniqueFile(&in_folder, true));
  // rfind with position 0 returns 0 only when the generated base name starts with "gt".
  EXPECT_EQ(in_folder.BaseName().rfind("gt", 0), 0u);
  EXPECT_TRUE(Filesystem::IsFile(in_folder));

  PathName removed;
  removed.AssignFolder(dir.path());
  ASSERT_TRUE(CreateUniqueFile(&removed, false));
  EXPECT_FALSE(removed.FileName().empty());
  EXPECT_TRUE(Filesystem::IsAbsent(removed));

  PathName missing_folder;
  missing_folder.AssignFolder(dir.Join("nowhere"));
  EXPECT_FALSE(CreateUniqueFile(&missing_folder, true));
}

}  // namespace
}  // namespace talk_base
