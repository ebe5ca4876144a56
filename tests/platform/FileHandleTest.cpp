#include "platform/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

using test_support::TempDir;

std::size_t EntriesIn(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(FileReplacement, TheNewFileAppearsWholeOnCommitAndNotAtAllOtherwise) {
  TempDir dir;
  const std::string path = dir.WriteFile("f.txt", "old");
  {
    Result<FileReplacement> abandoned = FileReplacement::Begin(path);
    ASSERT_TRUE(abandoned.ok());
    ASSERT_TRUE(abandoned->file().WriteAll("half", 4).ok());
    EXPECT_EQ(TempDir::ReadFile(path), "old");  // readers still see the old file
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary file left
  EXPECT_EQ(TempDir::ReadFile(path), "old");

  Result<FileReplacement> replacement = FileReplacement::Begin(path);
  ASSERT_TRUE(replacement.ok());
  ASSERT_TRUE(replacement->file().WriteAll("new text", 8).ok());
  ASSERT_TRUE(replacement->file().SetMode(0444).ok());
  ASSERT_TRUE(replacement->Commit().ok());
  EXPECT_EQ(TempDir::ReadFile(path), "new text");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);

  // The folder is gone: nothing to begin in.
  EXPECT_FALSE(FileReplacement::Begin(dir.Join("missing/f.txt")).ok());
}

TEST(FileHandle, ADuplicateReadsAndSeeksWhileTheCallerKeepsItsOwn) {
  TempDir dir;
  const std::string path = dir.WriteFile("f.bin", "0123456789");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    Result<FileHandle> copy = FileHandle::Duplicate(fd);
    ASSERT_TRUE(copy.ok());
    EXPECT_TRUE(copy->IsRegularFile());
    ASSERT_EQ(copy->Seek(-3, SeekOrigin::End).value(), 7);
    char buffer[8] = {};
    EXPECT_EQ(copy->Read(buffer, sizeof(buffer)).value(), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(copy->Read(buffer, sizeof(buffer)).value(), 0u);  // the end
  }
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);  // still open
  ::close(fd);
  EXPECT_FALSE(FileHandle::Duplicate(-1).ok());
  EXPECT_FALSE(FileHandle::OpenForReading(dir.Join("none")).ok());
}

}  // namespace
}  // namespace platform
