// chatrecord.db's store: a walk through a conversation page by page gives what one query
// of the whole would, also while records arrive between the pages.
#include <gtest/gtest.h>

#include <random>

#include "tests/lua/ChatTestKit.h"

namespace chat_test {
namespace {

// Keeps each row's message in row order, so a page compares as a plain list of texts.
std::vector<std::string> Messages(const std::vector<lua::ChatRecordRow>& rows) {
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(row.message);
  return texts;
}

TEST(ChatRecordStore, PagingMatchesTheWholeWhileRecordsArrive) {
  ChatKit kit;
  // A fixed seed makes the page sizes and the interleaved inserts the same on every run.
  std::mt19937 random(38);
  std::string error;
  int written = 0;
  // Each call stores a received personal record from peer to the user; written numbers the late
  // texts so that no two are alike.
  const auto add = [&](std::uint64_t peer, const std::string& text) {
    lua::OrvaneChatTextMsg record = Personal(peer, text, 1, 1000);
    ASSERT_TRUE(kit.store.Insert(kit.env.path, record, lua::ChatRecordStore::Flags::Received, peer, kit.env.user,
                                 &error));
    ++written;
  };
  // Thirty texts: every third, ten in all, from 7031 and the other twenty from 7030.
  for (int i = 0; i < 30; ++i) add(i % 3 == 0 ? 7031 : 7030, "m" + std::to_string(i));
  // An empty row in the walked conversation, which Page must skip without throwing later offsets
  // out of step.
  add(7030, "");  // empty messages are never paged
  const lua::ConversationKey key{1, 7030, 0};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Page sizes run from 1 to 7.
    const int page = 1 + static_cast<int>(random() % 7);
    for (int offset = 0;; offset += page) {
      // On about a third of the steps a late record joins one of the two conversations before the
      // page is read.
      if (random() % 3 == 0) add(random() % 2 ? 7030 : 7031, "late" + std::to_string(written));
      if (random() % 5 == 0) {  // another conversation's walk in between
        // Paging another conversation between steps must not move the walk of key.
        ASSERT_TRUE(kit.store.Page(kit.env.path, {1, 7031, 0}, 1, 2, &error));
      }
      const auto rows = kit.store.Page(kit.env.path, key, offset, page, &error);
      ASSERT_TRUE(rows) << error;
      if (rows->empty()) break;
      // The whole conversation by the newest-first query, which leaves the walk alone.
      const auto newest_first = kit.store.Recent(kit.env.path, key, 0, 1000, &error);
      ASSERT_TRUE(newest_first);
      std::vector<std::string> want;
      for (auto it = newest_first->rbegin(); it != newest_first->rend(); ++it) {
        if (!it->message.empty()) want.push_back(it->message);
      }
      // end clamps the last page: with 22 messages, offset 21 and page 4, end is 22 and one row is
      // expected.
      const std::size_t end = std::min(want.size(), static_cast<std::size_t>(offset + page));
      EXPECT_EQ(Messages(*rows), std::vector<std::string>(want.begin() + offset, want.begin() + end));
    }
  }
}

TEST(ChatRecordStore, ReopensForAnotherDatabaseAndReportsFailures) {
  ChatKit kit;
  std::string error;
  const std::string first = kit.env.path;
  // UseUser makes a database for user 5003 and switches the environment to it, while the store is
  // handed each path explicitly.
  const std::string second = kit.UseUser(5003);
  lua::OrvaneChatTextMsg record = Personal(7032, "one", 1, 1000);
  ASSERT_TRUE(kit.store.Insert(first, record, lua::ChatRecordStore::Flags::Received, 7032, 5001, &error));
  ASSERT_TRUE(kit.store.Insert(second, record, lua::ChatRecordStore::Flags::Received, 7032, 5003, &error));
  // Going back to first after second makes the store reopen the first database.
  ASSERT_TRUE(kit.store.Insert(first, record, lua::ChatRecordStore::Flags::Received, 7032, 5001, &error));
  EXPECT_EQ(kit.store.TotalCount(first, {1, 7032, 0}, &error), 2);
  EXPECT_EQ(kit.store.TotalCount(second, {1, 7032, 0}, &error), 1);
  // The store stays on the database of its last call, the count on second.
  EXPECT_EQ(kit.store.OpenPath(), second);

  // An empty path and a path in a missing folder both fail and leave an error text.
  EXPECT_FALSE(kit.store.Insert("", record, lua::ChatRecordStore::Flags::Received, 7032, 5001, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(kit.store.Insert(kit.dir.Join("nowhere/chatrecord.db"), record, lua::ChatRecordStore::Flags::Received,
                                7032, 5001, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  // An empty file opens as a database but has no tables, so the count gives -1.
  const std::string bare = kit.dir.WriteFile("bare.db", "");  // a database without the tables
  EXPECT_EQ(kit.store.TotalCount(bare, {1, 7032, 0}, &error), -1);
  EXPECT_FALSE(error.empty());
  // After that failure the store still opens the first database.
  EXPECT_EQ(kit.store.TotalCount(first, {1, 7032, 0}, &error), 2);  // and back again
}

TEST(ChatRecordStore, ACustomerServiceAnswerTouchesOnlyItsOwnRow) {
  ChatKit kit;
  std::string error;
  // 9101 is touched at times 1 and 3, 9102 once at time 2.
  ASSERT_TRUE(kit.store.TouchCustomerService(kit.env.path, 9101, 1, &error));
  ASSERT_TRUE(kit.store.TouchCustomerService(kit.env.path, 9102, 2, &error));
  ASSERT_TRUE(kit.store.TouchCustomerService(kit.env.path, 9101, 3, &error));
  const auto ids = kit.store.CustomerServices(kit.env.path, &error);
  ASSERT_TRUE(ids) << error;
  // 9101's second touch raised its own time to 3, which puts it after 9102.
  EXPECT_EQ(*ids, (std::vector<std::uint64_t>{9102, 9101}));  // by last time: 9102 kept its 2
}

}  // namespace
}  // namespace chat_test
