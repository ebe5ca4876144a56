/*
 * Checks the user records: the team record (4 + 4 + 45 = 53 bytes) and friend record (8 + 45 + 4 +
 * 4 = 61 bytes) layouts, the record-list splitter that needs a count followed by exactly that many
 * records, and UTF-8 cutting that never splits a character.
 */
#include "app/services/user_records.h"

#include <gtest/gtest.h>

#include "tests/support/PacketBytes.h"

namespace {

using test_support::PacketBytes;

TEST(UserRecords, TeamAndFriendRecordsHaveTheirFixedLayout) {
  const auto team = BuildTeamRecord({.team_id = 2000001, .changeable = 1, .team_name = "Work"});
  EXPECT_EQ(std::vector<std::uint8_t>(team.begin(), team.end()), PacketBytes().U32(2000001).U32(1).Text("Work", 45).Take());
  const auto back = ParseTeamRecord(team);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->team_name, "Work");

  const auto pal = BuildFriendRecord({.friend_id = 0x0000000A0000000Bull, .note_name = std::string(50, 'n'),
                                      .team_id = 4000000, .shield_flag = 2});
  EXPECT_EQ(std::vector<std::uint8_t>(pal.begin(), pal.end()),
            PacketBytes().U64(0x0000000A0000000Bull).Text(std::string(45, 'n'), 45).U32(4000000).U32(2).Take());
  // 60 bytes is one short of the 61-byte friend record.
  EXPECT_FALSE(ParseFriendRecord(std::span(pal).first(60)));
}

TEST(UserRecords, ListsMustHoldExactlyTheirCount) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    bool ok;
  };
  // A list needs a 32-bit count and then exactly count * 53 bytes. Too few or too many bytes fail,
  // and so does a missing count. A count of 0xFFFFFFFF must fail however its size product is
  // computed.
  const Case cases[] = {
      {"empty list", PacketBytes().U32(0).Take(), true},
      {"two records", PacketBytes().U32(2).Zeros(2 * 53).Take(), true},
      {"count past the body", PacketBytes().U32(3).Zeros(2 * 53).Take(), false},
      {"bytes left over", PacketBytes().U32(1).Zeros(54).Take(), false},
      {"huge count", PacketBytes().U32(0xFFFFFFFF).Zeros(53).Take(), false},
      {"no count", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitRecordList(c.body, 53).has_value(), c.ok);
  }
}

// Keeps at most the given number of bytes, dropping a multi-byte character that would not fit
// whole. For example, "晴天" is 6 bytes, so a limit of 3 keeps one character.
TEST(UserRecords, Utf8IsCutBeforeACharacter) {
  EXPECT_EQ(CutUtf8("abc", 5), "abc");
  EXPECT_EQ(CutUtf8("ab晴", 4), "ab");  // 晴 is three bytes: not split
  EXPECT_EQ(CutUtf8("ab晴", 5), "ab晴");
  EXPECT_EQ(CutUtf8("晴天", 3), "晴");
}

}  // namespace
