#include "talk_base/files/DiskCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

// A cache in a temp folder whose clock the test moves.
struct Cache {
  explicit Cache(std::size_t limit) {
    cache.Initialize(dir.path(), limit);
    cache.set_clock([this] { return now; });
  }
  // Locks, writes size bytes to stream 0, closes and unlocks at the current time.
  bool Put(const std::string& id, std::size_t size) {
    if (!cache.LockResource(id)) return false;
    {
      std::unique_ptr<ByteStream> out = cache.WriteResource(id, 0);
      if (!out) return false;
      const std::string bytes(size, 'x');
      std::size_t written = 0;
      int error = 0;
      out->Write(bytes.data(), bytes.size(), &written, &error);
    }
    return cache.UnlockResource(id);
  }
  test_support::TempDir dir;
  DiskCache cache;
  std::int64_t now = 1000;
};

TEST(DiskCache, FileNamesEscapeTheReservedCharacters) {
  DiskCache cache;
  cache.Initialize("/c", 0);
  EXPECT_EQ(cache.IdToFilename("a:b", 0), "/c/a%3ab.0");
  EXPECT_EQ(cache.IdToFilename("a/b", 0), "/c/a%2fb.0");
  EXPECT_EQ(cache.IdToFilename("GET_http://h/p?q=1%", 7), "/c/GET_http%3a%2f%2fh%2fp%3fq=1%25.7");
  cache.Initialize("/c/", 0);
  EXPECT_EQ(cache.IdToFilename("x|y*z", 1), "/c/x%7cy%2az.1");
}

TEST(DiskCache, EvictsTheOldestUnusedResourceOverTheLimit) {
  Cache c(100);
  ASSERT_TRUE(c.Put("old", 50));
  c.now = 2000;
  ASSERT_TRUE(c.Put("newer", 40));
  EXPECT_EQ(c.cache.total_size(), 90u);
  c.now = 3000;
  ASSERT_TRUE(c.cache.LockResource("third"));
  {
    std::unique_ptr<ByteStream> out = c.cache.WriteResource("third", 0);
    std::size_t written = 0;
    int error = 0;
    out->Write(std::string(30, 'y').data(), 30, &written, &error);
    EXPECT_TRUE(c.cache.UnlockResource("third"));  // a writer is open: the unlock waits for it
    EXPECT_EQ(c.cache.GetEntry("third")->lock_state, DiskCache::LS_UNLOCKING);
    EXPECT_EQ(c.cache.total_size(), 90u);  // sizes count when writers close
  }
  EXPECT_EQ(c.cache.GetEntry("third")->lock_state, DiskCache::LS_UNLOCKED);
  EXPECT_EQ(c.cache.total_size(), 70u);
  EXPECT_FALSE(c.cache.HasResource("old"));
  EXPECT_TRUE(c.cache.HasResource("newer"));
  EXPECT_FALSE(test_support::TempDir::ReadFile(c.cache.IdToFilename("newer", 0)).empty());
  EXPECT_TRUE(test_support::TempDir::ReadFile(c.cache.IdToFilename("old", 0)).empty());
}

TEST(DiskCache, StreamsLocksAndReaders) {
  Cache c(1000);
  ASSERT_TRUE(c.cache.LockResource("r"));
  EXPECT_FALSE(c.cache.LockResource("r"));
  EXPECT_EQ(c.cache.ReadResource("r", 0), nullptr);  // not while locked
  EXPECT_EQ(c.cache.WriteResource("other", 0), nullptr);  // not without a lock
  c.cache.WriteResource("r", 2).reset();
  EXPECT_EQ(c.cache.GetEntry("r")->streams, 3u);
  ASSERT_TRUE(c.cache.UnlockResource("r"));
  EXPECT_FALSE(c.cache.UnlockResource("r"));
  EXPECT_NE(c.cache.ReadResource("r", 2), nullptr);
  EXPECT_EQ(c.cache.ReadResource("r", 1), nullptr);  // index 1 was never written: no file
  EXPECT_EQ(c.cache.ReadResource("r", 3), nullptr);

  std::unique_ptr<ByteStream> reader = c.cache.ReadResource("r", 2);
  EXPECT_FALSE(c.cache.LockResource("r"));    // not while a reader is open
  EXPECT_FALSE(c.cache.DeleteResource("r"));
  reader.reset();
  EXPECT_EQ(c.cache.total_accessors(), 0u);
  EXPECT_TRUE(c.cache.DeleteResource("r"));
  EXPECT_TRUE(c.cache.DeleteResource("r"));  // none left: nothing to do
}

TEST(DiskCache, OverfullWhenEverythingIsInUse) {
  Cache c(10);
  ASSERT_TRUE(c.cache.LockResource("big"));
  std::unique_ptr<ByteStream> writer = c.cache.WriteResource("big", 0);
  std::size_t written = 0;
  int error = 0;
  writer->Write(std::string(20, 'z').data(), 20, &written, &error);
  ASSERT_TRUE(c.cache.UnlockResource("big"));
  writer.reset();  // now unlocked and over the limit: it goes
  EXPECT_EQ(c.cache.total_size(), 0u);

  ASSERT_TRUE(c.cache.LockResource("held"));
  writer = c.cache.WriteResource("held", 0);
  writer->Write(std::string(20, 'z').data(), 20, &written, &error);
  writer->Close();
  writer.reset();  // its size counts; the entry stays locked
  test_support::LogCapture log(LS_WARNING);
  EXPECT_FALSE(c.cache.LockResource("new"));
  EXPECT_TRUE(log.Contains("Cache overfull"));
}

}  // namespace
}  // namespace talk_base
