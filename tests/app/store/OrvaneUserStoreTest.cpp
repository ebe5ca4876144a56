/*
 * Tests OrvaneUserStore on a per-user database: friend teams, the friend list together with the
 * own row, profiles in the table of other users and in the own table, single-profile inserts and
 * lookups, and what whole-list writers leave behind when an insert fails. Profiles are wire
 * records with a fixed-layout body, so a round trip is checked by comparing raw bytes. Reads merge
 * into what the caller already holds. Where a write fails, the test blocks inserts into one table
 * at a time and counts the rows that remain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/profile_columns.h"
#include "talk_base/wire/PacketWriter.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using store_test::Exec;
using store_test::OpenStore;
using store_test::Profile;
using store_test::Scalar;

// Keys each record by its team_id; if two records share an id, the later one wins.
TeamMap Teams(std::initializer_list<TeamRecord> list) {
  TeamMap out;
  for (const TeamRecord& t : list) out[t.team_id] = t;
  return out;
}

// Every field of the wire record set, texts at their full width where that matters.
UserInfoRecord FullProfile(std::uint64_t user_id) {
  UserInfoRecord r;
  // The writer appends to the record's body in field order, so the calls below must follow the
  // wire layout exactly.
  packet::PacketWriter w(r.mutable_body());
  w.U64(user_id);
  w.FixedText(std::string(45, 'N'), 45);  // no terminator left in the field
  for (std::uint32_t v : {1u, 1990u, 12u, 31u}) w.U32(v);
  w.FixedText("signature", 300);
  w.FixedText("enterprise", 60);
  w.U32(7);
  w.FixedText("me@example.org", 40);
  w.U32(42);
  // 260 characters fill this field completely, like the 45-character name above.
  w.FixedText(std::string(260, 'u'), 260);
  w.FixedText("hobby", 20);
  w.FixedText("profession", 45);
  w.FixedText("school", 90);
  w.U32(4);
  w.FixedText("major", 45);
  w.U32(2);
  w.U32(11);
  w.FixedText("tel", 30);
  w.FixedText("phone", 30);
  w.FixedText("micro", 150);
  w.FixedText("blog", 150);
  w.U32(101);  // position
  w.U32(0xFFFFFFFEu);  // hometown: a negative 32-bit value
  w.FixedText("auth", 20);
  // The offset after the last field must equal kProfileBodySize, so this builder covers the whole
  // body.
  EXPECT_EQ(w.Offset(), kProfileBodySize);
  return r;
}

TEST(StoreUsers, TeamsRoundTripAndAnEmptyMapKeepsThem) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneUserStore user_store(*store);
  // The second team's 50-character name is wider than the 45-character field it is stored in.
  EXPECT_EQ(user_store.SetUserTeam(Teams({{3, 1, "Work"}, {1, 0, std::string(50, 'x')}})), 1);
  // An empty map returns 0 and leaves the stored teams in place.
  EXPECT_EQ(user_store.SetUserTeam({}), 0);
  TeamMap teams = Teams({{3, 9, "held before"}});
  // Team 3 is already held, so GetUserTeam keeps the caller's entry and only adds team 1.
  EXPECT_EQ(user_store.GetUserTeam(teams), 1);
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_EQ(teams[3].team_name, "held before");  // an id already held keeps its entry
  EXPECT_EQ(teams[1].team_name, std::string(45, 'x'));  // cut to the field's width
  EXPECT_EQ(teams[1].changeable, 0u);
}

// SetUserFriendInfo writes the own profile as a friend row. A list entry with the own id does not
// add a second row, and the read leaves the own row out.
TEST(StoreUsers, FriendsCloseWithTheOwnRowOnceAndReadWithoutIt) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path(), 9);
  OrvaneUserStore user_store(*store);
  const UserInfoRecord me = Profile(9, "Myself");
  const std::vector<FriendRecord> friends = {{4294967301ULL, "Big id", 2, 1}, {9, "me again", 1, 0}, {5, "Five", 1, 0}};
  EXPECT_EQ(user_store.SetUserFriendInfo(friends, me), 1);  // an own id in the list costs nothing
  const std::string path = store->GetUserDbPath();
  // Three rows: the wide id, 5, and the own row for id 9.
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_friend_info;"), 3);
  // The own row takes its note name from the profile ("Myself"), not from the list entry ("me
  // again").
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_friend_info where friend_id=9 and note_name='Myself';"), 1);
  std::vector<FriendRecord> read;
  EXPECT_EQ(user_store.GetUserFriendInfo(read), 1);
  ASSERT_EQ(read.size(), 2u);
  // The id above 32 bits comes back whole, with its team and shield flag.
  EXPECT_EQ(read[0].friend_id, 4294967301ULL);
  EXPECT_EQ(read[0].note_name, "Big id");
  EXPECT_EQ(read[0].team_id, 2u);
  EXPECT_EQ(read[0].shield_flag, 1u);

  // An empty friend list still leaves the own row.
  EXPECT_EQ(user_store.SetUserFriendInfo({}, me), 1);
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_friend_info;"), 1);
}

TEST(StoreUsers, ProfilesRoundTripEveryField) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneUserStore user_store(*store);
  // One profile has every field filled and a wide id. The other is a short profile with a third
  // value.
  const UserInfoRecord one = FullProfile(4294967301ULL);
  const UserInfoRecord two = Profile(12, "Twelve", 5);
  EXPECT_EQ(user_store.SetUserBasicInfo({{one.user_id(), one}, {two.user_id(), two}}), 1);
  ProfileMap read;
  EXPECT_EQ(user_store.GetUserBasicInfo(read), 1);
  ASSERT_EQ(read.size(), 2u);
  // The whole body must match byte for byte, including the fields that have no terminator.
  EXPECT_TRUE(std::ranges::equal(read[one.user_id()].bytes(), one.bytes()));
  EXPECT_TRUE(std::ranges::equal(read[12].bytes(), two.bytes()));

  UserInfoRecord own;
  EXPECT_EQ(user_store.SetMyBasicInfo(one), 1);
  // Each SetMyBasicInfo replaces the own row.
  EXPECT_EQ(user_store.SetMyBasicInfo(two), 1);  // the table keeps exactly the last one
  EXPECT_EQ(user_store.GetMyBasicInfo(own), 1);
  EXPECT_TRUE(std::ranges::equal(own.bytes(), two.bytes()));
  // The value given third to Profile appears in the own table's residence column.
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_my_basic_information where residence=5;"), 1);

  // Unlike SetUserTeam, an empty map here returns 1 and empties the table.
  EXPECT_EQ(user_store.SetUserBasicInfo({}), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_user_basic_information;"), 0);
}

TEST(StoreUsers, SingleProfilesReplaceOnlyTheirOwnRow) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneUserStore user_store(*store);
  EXPECT_EQ(user_store.InsertUserBasicInfo(Profile(5, "five")), 1);
  EXPECT_EQ(user_store.InsertUserBasicInfo(Profile(6, "six")), 1);
  // A second insert for id 5 replaces that user's row and leaves user 6 alone, so there are still
  // two rows.
  EXPECT_EQ(user_store.InsertUserBasicInfo(Profile(5, "five again", 3)), 1);
  const std::string path = store->GetUserDbPath();
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_basic_information;"), 2);
  // In this table residence stays null even for the profile built with a third value; that value
  // is read back as position.
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_basic_information where residence is null;"), 2);

  UserInfoRecord found;
  EXPECT_EQ(user_store.SelectUserBasicInfo(5, found), 1);
  EXPECT_EQ(ProfileText(found, "nick_name"), "five again");
  EXPECT_EQ(ProfileNumber(found, "position"), 3);
  UserInfoRecord untouched = Profile(77, "caller's");
  // An id with no row still returns 1 and leaves the caller's record unchanged.
  EXPECT_EQ(user_store.SelectUserBasicInfo(8, untouched), 1);
  EXPECT_EQ(ProfileText(untouched, "nick_name"), "caller's");
}

// Every whole-list writer deletes inside its transaction: a failing write leaves the
// rows that were there, never an empty table.
TEST(StoreUsers, AFailingWriteKeepsTheOldRows) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneUserStore user_store(*store);
  const UserInfoRecord me = Profile(9, "me");
  ASSERT_EQ(user_store.SetUserTeam(Teams({{1, 1, "old"}})), 1);
  ASSERT_EQ(user_store.SetUserFriendInfo({{5, "old", 1, 0}}, me), 1);
  ASSERT_EQ(user_store.SetMyBasicInfo(me), 1);
  ASSERT_EQ(user_store.SetUserBasicInfo({{5, Profile(5, "old")}}), 1);
  // rows_before is the count the table must still show after its write has failed.
  struct Case {
    const char* table;
    std::function<int()> write;
    std::int64_t rows_before;
  };
  const Case cases[] = {
      {"ov_user_friend_team", [&] { return user_store.SetUserTeam(Teams({{2, 1, "new"}})); }, 1},
      {"ov_user_friend_info", [&] { return user_store.SetUserFriendInfo({{6, "new", 1, 0}}, me); }, 2},
      {"ov_my_basic_information", [&] { return user_store.SetMyBasicInfo(Profile(9, "new")); }, 1},
      {"ov_user_basic_information", [&] { return user_store.SetUserBasicInfo({{6, Profile(6, "new")}}); }, 1},
  };
  test_support::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // Inserts into the case's table are refused from here on. The tables of earlier cases stay
    // refused, but they are not written again.
    store_test::RefuseInserts(store->GetUserDbPath(), c.table);
    EXPECT_EQ(c.write(), 0);
    EXPECT_EQ(Scalar(store->GetUserDbPath(), (std::string("select count(*) from ") + c.table + ";").c_str()),
              c.rows_before);
  }
  // The failing friend write logs its function name with SQLite's constraint code 19 and the
  // trigger's text.
  EXPECT_TRUE(log.Contains("OrvaneSqlite::SetUserFriendInfo: SQLITE_CONSTRAINT[19]: refused")) << log.Text();
}

}  // namespace
