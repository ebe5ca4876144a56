/*
 * Tests SavedLogins on the shared loginfo.db, and the list-version reads and writes of the user,
 * group, discussion and enterprise stores on a per-user database. SavedLogins keeps one row per
 * account and lists the newest login first, appending to the caller's vector. It stores a password
 * only when asked to, and matches ids on all 64 bits. Several stores or threads may use the file
 * at once, and at start-up it repairs the schema or trusts a mark in the file. The version tests
 * cover one-row tables, whole-table replacement that keeps the old rows on failure, and reads that
 * merge stored rows with entries the caller holds, in ascending id order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/store/OrvaneDiscussStore.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/SavedLogins.h"
#include "app/store/fixed_text.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using store_test::Exec;
using store_test::MakeStore;
using store_test::Scalar;

// Builds a saved login with status 1 and auto-login off. The password is copied into the record's
// fixed-size array by SetFixedText.
LoginInfoRecord Login(std::int64_t id, const char* password, std::int64_t time, int save = 1) {
  LoginInfoRecord r;
  r.user_id = id;
  SetFixedText(r.password, password);
  r.status = 1;
  r.isSavePassword = save;
  r.isAutoLogin = 0;
  r.lastLoginTime = time;
  return r;
}

// Counts rows on a separate connection, binding the id as 64 bits so only the exact id matches.
std::int64_t RowsOf(const OrvaneSqlite& store, std::int64_t id) {
  CppSQLite3DB db;
  db.open(store.GetLoginDbPath().c_str());
  CppSQLite3Statement s = db.compileStatement("select count(*) from ov_login_info where user_id=$id;");
  s.bindInt64("$id", id);
  return s.execQuery().getInt64FieldByIndex(0);
}

TEST(SavedLogins, OneRowPerAccountNewestFirst) {
  test_support::TempDir dir;
  OrvaneSqlite store(dir.path());
  SavedLogins saved_logins(store);
  // Account 11 is saved twice. The second save (time 200) replaces the first, so the list orders
  // 22 at 300 before 11 at 200.
  EXPECT_EQ(saved_logins.InsertUserLoginInfo(Login(11, "old", 100)), 1);
  EXPECT_EQ(saved_logins.InsertUserLoginInfo(Login(22, "b", 300)), 1);
  EXPECT_EQ(saved_logins.InsertUserLoginInfo(Login(11, "new", 200)), 1);
  std::vector<LoginInfoRecord> list = {Login(99, "already held", 0)};
  EXPECT_EQ(saved_logins.GetUsersLoginInfo(list), 1);
  // The held entry for 99 stays first; the two stored rows follow it.
  ASSERT_EQ(list.size(), 3u);  // appended to what the caller held
  EXPECT_EQ(list[1].user_id, 22);
  EXPECT_EQ(list[2].user_id, 11);
  EXPECT_EQ(FixedText(list[2].password), "new");
  EXPECT_EQ(list[2].isSavePassword, 1);
  EXPECT_EQ(list[2].status, 1);
  EXPECT_EQ(RowsOf(store, 11), 1);

  // This gives account 11 the time 400 and turns auto-login on, which moves it ahead of 22 at 300.
  EXPECT_EQ(saved_logins.UpDataUserLoginInfo(11, 400, 1), 1);
  list.clear();
  EXPECT_EQ(saved_logins.GetUsersLoginInfo(list), 1);
  EXPECT_EQ(list[0].user_id, 11);
  EXPECT_EQ(list[0].isAutoLogin, 1);
  EXPECT_EQ(saved_logins.DelUserLoginInfo(11), 1);
  EXPECT_EQ(RowsOf(store, 11), 0);
  EXPECT_EQ(RowsOf(store, 22), 1);
}

TEST(SavedLogins, PasswordIsKeptOnlyWhenAskedAndBoundedBothWays) {
  test_support::TempDir dir;
  OrvaneSqlite store(dir.path());
  SavedLogins saved_logins(store);
  const std::string forty(40, 'p');
  // Forty characters fill the password field with no terminator; the stored text must still be
  // exactly 40 long.
  LoginInfoRecord full = Login(1, forty.c_str(), 1);  // fills the field: no terminator
  ASSERT_EQ(std::memcmp(full.password, forty.data(), 40), 0);
  EXPECT_EQ(saved_logins.InsertUserLoginInfo(full), 1);
  // With save set to 0 the password is stored as empty text.
  EXPECT_EQ(saved_logins.InsertUserLoginInfo(Login(2, "secret", 2, /*save=*/0)), 1);
  const std::string path = store.GetLoginDbPath();
  EXPECT_EQ(Scalar(path, "select length(password) from ov_login_info where user_id=1;"), 40);
  EXPECT_EQ(Scalar(path, "select length(password) from ov_login_info where user_id=2;"), 0);

  // A row written by something else may hold a longer text: it is cut to the field.
  Exec(path, "update ov_login_info set password='" "0123456789012345678901234567890123456789TAIL" "' where user_id=1;");
  std::vector<LoginInfoRecord> list;
  EXPECT_EQ(saved_logins.GetUsersLoginInfo(list), 1);
  ASSERT_EQ(list.size(), 2u);
  // The 44-character text is read back cut to the 40-character field.
  EXPECT_EQ(FixedText(list[1].password), "0123456789012345678901234567890123456789");
  // Account 2 saved at time 2 lists before account 1 at time 1, and its password is empty.
  EXPECT_EQ(FixedText(list[0].password), "");
}

TEST(SavedLogins, EveryIdIsHandledAsSixtyFourBits) {
  // Each id differs from its low 32 bits. For example, 4294967296 + 7 cut to 32 bits is 7, and
  // INT64_MAX cut is -1.
  const std::int64_t ids[] = {2147483648LL, 4294967296LL + 7, INT64_MAX, -(1LL << 40) + 3 /* above 2^63 as stored */};
  for (const std::int64_t id : ids) {
    SCOPED_TRACE(id);
    test_support::TempDir dir;
    OrvaneSqlite store(dir.path());
    // The id cut to 32 bits names another account, which must never be touched.
    const std::int64_t low_word = static_cast<std::int32_t>(id);
    ASSERT_NE(low_word, id);
    // The low-word account is saved with a later time (50) than the wide one (10).
    ASSERT_EQ(SavedLogins(store).InsertUserLoginInfo(Login(low_word, "low", 50)), 1);
    ASSERT_EQ(SavedLogins(store).InsertUserLoginInfo(Login(id, "big", 10)), 1);
    // After the update the wide id has time 90, so it lists first and is the only row with
    // auto-login on.
    EXPECT_EQ(SavedLogins(store).UpDataUserLoginInfo(id, 90, 1), 1);
    std::vector<LoginInfoRecord> list;
    ASSERT_EQ(SavedLogins(store).GetUsersLoginInfo(list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].user_id, id);
    EXPECT_EQ(list[0].isAutoLogin, 1);
    EXPECT_EQ(list[1].isAutoLogin, 0);
    EXPECT_EQ(SavedLogins(store).DelUserLoginInfo(id), 1);
    EXPECT_EQ(RowsOf(store, id), 0);
    // Deleting the wide id leaves the low-word account's row.
    EXPECT_EQ(RowsOf(store, low_word), 1);
  }
}

TEST(SavedLogins, AFailedSaveKeepsTheOldRow) {
  test_support::TempDir dir;
  OrvaneSqlite store(dir.path());
  SavedLogins saved_logins(store);
  ASSERT_EQ(saved_logins.InsertUserLoginInfo(Login(5, "old", 1)), 1);
  // The trigger aborts any insert with status 99, so only the second save of account 5 is refused.
  Exec(store.GetLoginDbPath(),
       "create trigger refuse before insert on ov_login_info when new.status=99 begin select raise(abort,'refused'); end;");
  LoginInfoRecord refused = Login(5, "new", 2);
  refused.status = 99;
  test_support::LogCapture log;
  // The refused save returns 0, logs constraint code 19, and leaves account 5's old row and
  // password in place.
  EXPECT_EQ(saved_logins.InsertUserLoginInfo(refused), 0);
  EXPECT_TRUE(log.Contains("OrvaneSqlite::InsertUserLoginInfo: SQLITE_CONSTRAINT[19]: refused")) << log.Text();
  std::vector<LoginInfoRecord> list;
  ASSERT_EQ(saved_logins.GetUsersLoginInfo(list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(FixedText(list[0].password), "old");
}

TEST(SavedLogins, FailuresWriteTheErrorLineAtTheirSeverity) {
  test_support::TempDir dir;
  OrvaneSqlite store(dir.path());
  SavedLogins saved_logins(store);
  // Without the table every call fails with SQLite error 1.
  Exec(store.GetLoginDbPath(), "drop table ov_login_info;");
  struct Case {
    const char* log_name;
    std::function<int()> call;
    bool error_severity;
  };
  std::vector<LoginInfoRecord> list;
  const Case cases[] = {
      {"OrvaneSqlite::GetUsersLoginInfo", [&] { return saved_logins.GetUsersLoginInfo(list); }, false},
      {"OrvaneSqlite::DelUserLoginInfo", [&] { return saved_logins.DelUserLoginInfo(1); }, false},
      {"OrvaneSqlite::InsertUserLoginInfo", [&] { return saved_logins.InsertUserLoginInfo(Login(1, "x", 1)); }, false},
      {"OrvaneSqlite::UpDataUserLoginInfo", [&] { return saved_logins.UpDataUserLoginInfo(1, 2, 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_name);
    test_support::LogCapture all;
    test_support::LogCapture errors(talk_base::LS_ERROR);
    EXPECT_EQ(c.call(), 0);
    // The expected line is "orvanesqlite.cpp-" followed by the function, the error code and
    // SQLite's message.
    const std::string line = std::string("orvanesqlite.cpp-") + c.log_name + ": SQLITE_ERROR[1]: no such table: ov_login_info";
    EXPECT_TRUE(all.Contains(line)) << all.Text();
    EXPECT_EQ(errors.Contains(line), c.error_severity);
  }
}

// Up to ten clients share loginfo.db, each store on a connection it keeps: what one writes
// the other lists, and a save in one replaces the row the other wrote.
TEST(SavedLogins, TwoStoresOnOneFileSeeEachOthersSaves) {
  test_support::TempDir dir;
  // Two stores on one data root keep two connections to the same loginfo.db.
  OrvaneSqlite first(dir.path()), second(dir.path());
  SavedLogins saved_logins_second(second);
  SavedLogins saved_logins_first(first);
  ASSERT_EQ(saved_logins_first.InsertUserLoginInfo(Login(1, "one", 10)), 1);
  std::vector<LoginInfoRecord> list;
  ASSERT_EQ(saved_logins_second.GetUsersLoginInfo(list), 1);
  ASSERT_EQ(list.size(), 1u);
  // Second's save for account 1 replaces the row first wrote, and first then deletes the row
  // second added for account 2.
  ASSERT_EQ(saved_logins_second.InsertUserLoginInfo(Login(1, "again", 20)), 1);
  ASSERT_EQ(saved_logins_second.InsertUserLoginInfo(Login(2, "two", 5)), 1);
  EXPECT_EQ(saved_logins_first.DelUserLoginInfo(2), 1);
  list.clear();
  ASSERT_EQ(saved_logins_first.GetUsersLoginInfo(list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(FixedText(list[0].password), "again");
}

// The services' network threads and the UI thread save and list at once on the one kept
// connection.
TEST(SavedLogins, SavesFromSeveralThreadsAllLand) {
  test_support::TempDir dir;
  OrvaneSqlite store(dir.path());
  SavedLogins saved_logins(store);
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    // Ids t * 100 + i are distinct across the four threads (0 to 9, 100 to 109 and so on), so 40
    // rows must remain.
    savers.emplace_back([&saved_logins, t] {
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(saved_logins.InsertUserLoginInfo(Login(t * 100 + i, "pw", i)), 1);
        std::vector<LoginInfoRecord> list;
        EXPECT_EQ(saved_logins.GetUsersLoginInfo(list), 1);
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  std::vector<LoginInfoRecord> list;
  ASSERT_EQ(saved_logins.GetUsersLoginInfo(list), 1);
  EXPECT_EQ(list.size(), 40u);
}

// A file of an older client has the table without its index: the next start adds the
// index and keeps every row.
TEST(SavedLogins, AnOlderFileGainsTheIndexAndKeepsItsRows) {
  test_support::TempDir dir;
  {
    OrvaneSqlite store(dir.path());
    ASSERT_EQ(SavedLogins(store).InsertUserLoginInfo(Login(7, "kept", 1)), 1);
    // The index is dropped while this store is still open; the block then closes it.
    Exec(store.GetLoginDbPath(), "drop index ov_login_info_user_id;");
  }
  OrvaneSqlite store(dir.path());
  // The next store finds the table without its index and adds it back.
  EXPECT_EQ(Scalar(store.GetLoginDbPath(),
                   "select count(*) from sqlite_master where type='index' and tbl_name='ov_login_info';"),
            1);
  std::vector<LoginInfoRecord> list;
  ASSERT_EQ(SavedLogins(store).GetUsersLoginInfo(list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(FixedText(list[0].password), "kept");
}

// A start that found loginfo.db whole marks it with its schema cookie, so later starts
// skip the schema; the mark holds only while the schema is unchanged: a lost table comes
// back at the next start, and a file that is no database is still reported.
TEST(SavedLogins, AStartTrustsItsMarkOnlyWhileTheSchemaIsUnchanged) {
  test_support::TempDir dir;
  const std::string path = OrvaneSqlite(dir.path()).GetLoginDbPath();
  // The file counts as marked when its user_version equals its schema_version. Any change to the
  // schema, such as dropping a table, moves schema_version and breaks the mark.
  const auto marked = [&] { return Scalar(path, "pragma user_version;") == Scalar(path, "pragma schema_version;"); };
  EXPECT_TRUE(marked());
  Exec(path, "drop table ov_login_info;");
  EXPECT_FALSE(marked());
  // A new store sees the broken mark, makes the table and its index again, and marks the file once
  // more.
  OrvaneSqlite again(dir.path());
  EXPECT_EQ(Scalar(path, "select count(*) from sqlite_master where tbl_name='ov_login_info';"), 2);  // table and index
  EXPECT_TRUE(marked());
  EXPECT_EQ(SavedLogins(again).InsertUserLoginInfo(Login(7, "saved", 1)), 1);

  // 4096 bytes of text are not a database, so the check reports 0.
  dir.WriteFile("Users/All Users/loginfo.db", std::string(4096, 'x'));
  EXPECT_EQ(OrvaneSqlite(dir.path()).checkLoginDB(), 0);
}

// Gives each test a fresh user database for user 8. Initialize must report 0 because the schema is
// new.
struct UserDb {
  test_support::TempDir dir;
  std::unique_ptr<OrvaneSqlite> store = MakeStore(dir.path(), 8);
  UserDb() { EXPECT_EQ(store->Initialize(), 0); }
  std::string path() const { return store->GetUserDbPath(); }
};

TEST(ListVersions, UserVersionsKeepOneRowAndAnEmptyTableChangesNothing) {
  UserDb db;
  // An empty version table leaves the caller's values as they were.
  UserLoginVersion versions{5, 6, 7};
  EXPECT_EQ(OrvaneUserStore(*db.store).GetUserLoginVersion(versions), 1);
  EXPECT_EQ(versions.personalVersion, 5);
  EXPECT_EQ(versions.teamVersion, 7);
  EXPECT_EQ(OrvaneUserStore(*db.store).SetUserLoginVersion({1, 2, 3}), 1);
  EXPECT_EQ(OrvaneUserStore(*db.store).SetUserLoginVersion({11, 12, 13}), 1);
  // Two writes leave one row; its user_id column stays null.
  EXPECT_EQ(Scalar(db.path(), "select count(*) from ov_login_version where user_id is null;"), 1);
  EXPECT_EQ(OrvaneUserStore(*db.store).GetUserLoginVersion(versions), 1);
  EXPECT_EQ(versions.personalVersion, 11);
  EXPECT_EQ(versions.friendVersion, 12);
  EXPECT_EQ(versions.teamVersion, 13);
}

TEST(ListVersions, GroupsAndDiscussionsReplaceTheTableAndKeepEntriesHeld) {
  UserDb db;
  // 2^40 needs more than 32 bits, as group and discussion ids.
  const std::int64_t big = 1LL << 40;
  EXPECT_EQ(OrvaneGroupStore(*db.store).SetGroupVersion({{7, 1, 2}, {big, 3, 4}}), 1);
  EXPECT_EQ(OrvaneDiscussStore(*db.store).SetDiscussVersion({{big + 1, 5, 6}}), 1);
  GroupVersionList groups = {{7, 70, 71}};
  EXPECT_EQ(OrvaneGroupStore(*db.store).GetGroupVersion(groups), 1);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].group_id, 7);
  // The caller already held group 7, so the stored row for 7 (1, 2) is not taken.
  EXPECT_EQ(groups[0].groupInfoVersion, 70);  // an entry the caller held stays
  EXPECT_EQ(groups[1].group_id, big);
  EXPECT_EQ(groups[1].groupMemberVersion, 4);
  DiscussVersionList discussions;
  EXPECT_EQ(OrvaneDiscussStore(*db.store).GetDiscussVersion(discussions), 1);
  ASSERT_EQ(discussions.size(), 1u);
  EXPECT_EQ(discussions[0].discuss_id, big + 1);
  EXPECT_EQ(discussions[0].discussInfoVersion, 5);
  EXPECT_EQ(discussions[0].discussMemberVersion, 6);

  EXPECT_EQ(OrvaneGroupStore(*db.store).SetGroupVersion({}), 1);  // an empty list empties the table
  EXPECT_EQ(Scalar(db.path(), "select count(*) from ov_group_version;"), 0);
}

// Rows the table holds out of order (written by another client, say) and entries the
// caller held come back as one list: ascending ids, one entry per id, the held one kept.
TEST(ListVersions, ReadsComeBackInIdOrderWithOneEntryPerId) {
  struct Case {
    const char* name;
    GroupVersionList held;
    GroupVersionList expected;
  };
  const Case cases[] = {
      {"nothing held", {}, {{-4, 4, 4}, {10, 1, 1}, {20, 2, 2}, {30, 3, 3}}},
      {"one held among the rows", {{20, 99, 98}}, {{-4, 4, 4}, {10, 1, 1}, {20, 99, 98}, {30, 3, 3}}},
      {"held out of order", {{40, 7, 7}, {5, 6, 6}}, {{-4, 4, 4}, {5, 6, 6}, {10, 1, 1}, {20, 2, 2}, {30, 3, 3}, {40, 7, 7}}},
      {"held twice", {{10, 8, 8}, {10, 9, 9}}, {{-4, 4, 4}, {10, 8, 8}, {20, 2, 2}, {30, 3, 3}}},
  };
  UserDb db;
  // The rows go in out of id order, and include a negative id, -4, which sorts first.
  store_test::Exec(db.path(),
                   "insert into ov_group_version(group_id,groupInfoVersion,groupMemberVersion) "
                   "values(30,3,3),(10,1,1),(20,2,2),(-4,4,4);");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own held entries and reads the same four stored rows.
    GroupVersionList groups = c.held;
    ASSERT_EQ(OrvaneGroupStore(*db.store).GetGroupVersion(groups), 1);
    ASSERT_EQ(groups.size(), c.expected.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].group_id, c.expected[i].group_id) << i;
      EXPECT_EQ(groups[i].groupInfoVersion, c.expected[i].groupInfoVersion) << i;
      EXPECT_EQ(groups[i].groupMemberVersion, c.expected[i].groupMemberVersion) << i;
    }
  }
}

// Unlike the user version read, an empty table here sets every field to zero, overwriting the
// caller's 9s.
TEST(ListVersions, EnterpriseVersionReadsTheFirstRowOrZeros) {
  UserDb db;
  EnterpriseVersion version{9, 9, 9, 9};
  EXPECT_EQ(OrvaneEnterpriseStore(*db.store).GetEnterpriseVersion(version), 1);
  EXPECT_EQ(version.company_id, 0);
  EXPECT_EQ(version.enterpriseVersion, 0);
  EXPECT_EQ(version.enterprisememberVersion, 0);
  EXPECT_EQ(OrvaneEnterpriseStore(*db.store).SetEnterpriseVersion({1LL << 33, 1, 2, 3}), 1);
  // The second write replaces the first, so only the company 2^34 row is left.
  EXPECT_EQ(OrvaneEnterpriseStore(*db.store).SetEnterpriseVersion({1LL << 34, 4, 5, 6}), 1);
  EXPECT_EQ(OrvaneEnterpriseStore(*db.store).GetEnterpriseVersion(version), 1);
  EXPECT_EQ(version.company_id, 1LL << 34);
  EXPECT_EQ(version.departmentversion, 5);
  EXPECT_EQ(Scalar(db.path(), "select count(*) from ov_enterprise_version;"), 1);
}

TEST(ListVersions, AFailedReplaceKeepsTheOldList) {
  UserDb db;
  ASSERT_EQ(OrvaneGroupStore(*db.store).SetGroupVersion({{1, 1, 1}}), 1);
  // Two entries for one id break the table's key half-way through the list.
  EXPECT_EQ(OrvaneGroupStore(*db.store).SetGroupVersion({{2, 1, 1}, {2, 1, 1}}), 0);
  // The refused list leaves the previous row for id 1, not an empty table and not the first entry
  // for id 2.
  EXPECT_EQ(Scalar(db.path(), "select group_id from ov_group_version;"), 1);
  EXPECT_EQ(Scalar(db.path(), "select count(*) from ov_group_version;"), 1);
}

}  // namespace
