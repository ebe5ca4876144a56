#include "platform/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <vector>

#include "platform/files.h"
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

// Vectored reads and writes take any number of places, empty ones and more than the
// system takes in one call included, in order, and a read stops short only at the end.
TEST(FileHandle, ScatteredReadsAndGatheredWritesKeepTheOrderOfTheirPlaces) {
  TempDir dir;
  const std::string path = dir.Join("f.bin");
  std::string content(3 * 4096 + 77, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);

  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // of the places, in order
  };
  std::vector<std::size_t> many(1500, 7);  // more than one call's worth of places
  many.push_back(content.size() - 1500 * 7);
  const Case cases[] = {
      {"one place", {content.size()}},
      {"empty places between", {0, 5, 0, 0, 4096, 0, content.size() - 4101, 0}},
      {"more places than one call takes", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t at = 0;
    for (std::size_t n : c.sizes) {
      out.emplace_back(reinterpret_cast<const std::uint8_t*>(content.data()) + at, n);
      at += n;
    }
    ASSERT_EQ(at, content.size());
    {
      ASSERT_TRUE(CreateNewFile(path, 0600).ok());
      Result<FileHandle> file = FileHandle::OpenForWriting(path);
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE(file->WriteAllAtGathered(10, out).ok());
    }
    const std::string written = TempDir::ReadFile(path);
    ASSERT_EQ(written.size(), content.size() + 10);
    EXPECT_EQ(written.substr(10), content);

    // Read back from 10 on into places of the same sizes plus a few past the end.
    std::vector<std::uint8_t> back(content.size() + 50, 0xEE);
    std::vector<std::span<std::uint8_t>> in;
    at = 0;
    for (std::size_t n : c.sizes) {
      in.emplace_back(back.data() + at, n);
      at += n;
    }
    in.emplace_back(back.data() + at, 50);
    Result<FileHandle> file = FileHandle::OpenForReading(path);
    ASSERT_TRUE(file.ok());
    Result<std::size_t> got = file->ReadAtScattered(10, in);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), content.size()) << "short only at the end of the file";
    EXPECT_EQ(std::string(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(content.size())), content);
    EXPECT_EQ(back[content.size()], 0xEE);
    ASSERT_TRUE(RemoveFile(path).ok());
  }
}

}  // namespace
}  // namespace platform
