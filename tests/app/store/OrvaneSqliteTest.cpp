/*
 * Tests OrvaneSqlite on its own: where it puts its databases under a data root, the modes of the
 * shared login folder and file, and how the per-user and image databases are made, checked and
 * repaired. Initialize returns 0 when it had to make or rebuild the schema, and also when it could
 * not open a user database at all; it returns 1 when it found the schema whole. Failures show up
 * as log lines of the form "file-function: code[number]: message" and as 0 results from the
 * adapters, never as exceptions. Files are inspected through separate connections with Exec,
 * Scalar and Tables.
 */
#include "app/store/OrvaneSqlite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneUserStore.h"
#include "platform/debug_output.h"
#include "platform/program_path.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using store_test::Exec;
using store_test::MakeStore;
using store_test::Scalar;
using store_test::Tables;

// Every table a set-up user database holds, by name.
const std::vector<std::string> kUserTables = {
    "ov_chat_enterprise",
    "ov_chat_group",
    "ov_chat_personal",
    "ov_discuss_basic_information",
    "ov_discuss_friend_list",
    "ov_discuss_version",
    "ov_enterprise_dept_info",
    "ov_enterprise_info",
    "ov_enterprise_list_info",
    "ov_enterprise_members_info",
    "ov_enterprise_version",
    "ov_enterprsie_broadcast_notice",
    "ov_group_basic_information",
    "ov_group_friend_list",
    "ov_group_version",
    "ov_login_version",
    "ov_my_basic_information",
    "ov_recent_contacts",
    "ov_recv_msg_dept",
    "ov_user_basic_information",
    "ov_user_discuss_basic_information",
    "ov_user_friend_info",
    "ov_user_friend_team",
    "ov_user_group_basic_information",
    "sqlite_sequence",
};

constexpr std::uint64_t kWideUser = 4294967301ULL;  // 2^32 + 5: its low word alone names another user

// Keeps only the permission bits, so 0700 and 0600 compare directly; a failed stat is reported
// with the path and then yields 0 from the zeroed struct.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The program lives in A/bin, so the data root is A/ with its trailing slash, and the shared
// databases go under "Users/All Users".
TEST(OrvaneSqlite, DataRootIsTheFolderAboveTheProgramsFolder) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.Join("A/bin"));
  platform::SetProgramPathForTesting(dir.Join("A/bin/orvane"));
  OrvaneSqlite store;
  // The program path is reset straight after construction, so the store must read it while it is
  // being built.
  platform::SetProgramPathForTesting("");
  EXPECT_EQ(store.GetDataRoot(), dir.Join("A/"));
  EXPECT_EQ(store.GetLoginDbPath(), dir.Join("A/Users/All Users/loginfo.db"));
  EXPECT_EQ(store.GetCommonDbPath(), dir.Join("A/Users/All Users/common.db"));
  // Building the store is enough to create loginfo.db with an empty login table.
  EXPECT_EQ(Scalar(store.GetLoginDbPath(), "select count(*) from ov_login_info;"), 0);
}

TEST(OrvaneSqlite, SavedLoginsAreTheOwnersOnly) {
  test_support::TempDir dir;
  OrvaneSqlite store(dir.path());
  // The login folder and its file hold saved passwords, so only the owner may read them.
  EXPECT_EQ(ModeOf(dir.Join("Users/All Users")), 0700u);
  EXPECT_EQ(ModeOf(dir.Join("Users/All Users/loginfo.db")), 0600u);
  EXPECT_EQ(store.checkLoginDB(), 1);  // again on an existing file: nothing to make
}

TEST(OrvaneSqlite, FirstStartCreatesTheUserDatabaseAndTheSecondRecognisesIt) {
  test_support::TempDir dir;
  // The full 64-bit id names both the folder and the file, e.g. Users/4294967301/4294967301.db; a
  // 32-bit cut would give 5.
  const std::string uid = std::to_string(kWideUser);
  {
    // The store lives only inside this block, so its connections are closed before the files are
    // read below.
    auto store = MakeStore(dir.path(), kWideUser);
    EXPECT_EQ(store->Initialize(), 0);
    EXPECT_EQ(store->GetUserDbPath(), dir.Join("Users/" + uid + "/" + uid + ".db"));
    EXPECT_EQ(store->GetImageDbPath(), dir.Join("Users/" + uid + "/Images/imagecache.db"));
  }
  EXPECT_EQ(Tables(dir.Join("Users/" + uid + "/" + uid + ".db")), kUserTables);
  EXPECT_EQ(Tables(dir.Join("Users/" + uid + "/Images/imagecache.db")), std::vector<std::string>{"tb_image"});
  auto again = MakeStore(dir.path(), kWideUser);
  // A second store on the same files finds the whole schema and reports 1 instead of 0.
  EXPECT_EQ(again->Initialize(), 1);
}

// A database that lacks any table of the schema is not trusted: its lists are asked
// for again, even when it still holds as many tables as an older schema made.
TEST(OrvaneSqlite, LostTablesComeBackWithoutLosingRows) {
  // Each damage is applied to a fresh database. They drop one table, then four, then eight tables.
  const char* damages[] = {
      "drop table ov_group_version;",
      "drop table ov_recent_contacts; drop table ov_chat_personal; drop table ov_chat_group;"
      "drop table ov_chat_enterprise;",
      "drop table ov_group_version; drop table ov_discuss_version; drop table ov_recv_msg_dept;"
      "drop table ov_enterprise_info; drop table ov_chat_group; drop table ov_recent_contacts;"
      "drop table ov_chat_personal; drop table ov_user_basic_information;",
  };
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    test_support::TempDir dir;
    const std::string path = dir.Join("Users/7/7.db");
    // A fresh database reports 0 because its schema was just made.
    ASSERT_EQ(MakeStore(dir.path(), 7)->Initialize(), 0);
    Exec(path, "insert into ov_user_friend_team(team_id,changeable,team_name) values(3,1,'kept');");
    Exec(path, "create table a_table_of_our_own(x);");  // extra tables make up for none
    Exec(path, damage);
    // The first start after the damage finds tables missing, recreates them and reports 0.
    EXPECT_EQ(MakeStore(dir.path(), 7)->Initialize(), 0);
    EXPECT_EQ(MakeStore(dir.path(), 7)->Initialize(), 1);  // whole again
    // The repair adds the missing tables without dropping the others, so the row written before
    // the damage is still there.
    EXPECT_EQ(Scalar(path, "select count(*) from ov_user_friend_team where team_name='kept';"), 1);
  }
}

// A store built with only a data root and a store for user 0 both count as having no user.
TEST(OrvaneSqlite, NoUserDatabaseBeforeTheUserIsKnown) {
  test_support::TempDir dir;
  OrvaneSqlite no_source(dir.path());
  auto zero = MakeStore(dir.path(), 0);
  for (OrvaneSqlite* store : {&no_source, zero.get()}) {
    test_support::LogCapture log(talk_base::LS_ERROR);
    EXPECT_EQ(store->Initialize(), 0);
    // Initialize logs its own name with the library's error number 1000 and the text "No current
    // user".
    EXPECT_TRUE(log.Contains("OrvaneSqlite::Initialize: CPPSQLITE_ERROR[1000]: No current user")) << log.Text();
    UserLoginVersion versions;
    EXPECT_EQ(OrvaneUserStore(*store).GetUserLoginVersion(versions), 0);  // the connection stayed closed
  }
  // No folder is made for user 0.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("Users/0")));
}

TEST(OrvaneSqlite, AnEmptyFileGetsTheWholeSchema) {
  test_support::TempDir dir;
  // An empty file is treated like a missing database and gets every table of the schema.
  dir.WriteFile("Users/9/9.db", "");
  EXPECT_EQ(MakeStore(dir.path(), 9)->Initialize(), 0);
  EXPECT_EQ(Tables(dir.Join("Users/9/9.db")), kUserTables);
}

// checkImageDB is called without Initialize; it finds the file and reports 1 without adding
// tb_image.
TEST(OrvaneSqlite, AnExistingImageCacheIsLeftAsItIs) {
  test_support::TempDir dir;
  const std::string image = dir.Join("Users/9/Images/imagecache.db");
  std::filesystem::create_directories(dir.Join("Users/9/Images"));
  Exec(image, "create table other(x);");
  auto store = MakeStore(dir.path(), 9);
  EXPECT_EQ(store->checkImageDB(), 1);
  EXPECT_EQ(Tables(image), std::vector<std::string>{"other"});
}

// Without Initialize no connection is open: every call returns 0 and logs "Database not open"
// under its own function name.
TEST(OrvaneSqlite, UseBeforeInitializeFailsWithTheErrorLine) {
  test_support::TempDir dir;
  auto store = MakeStore(dir.path(), 9);
  OrvaneGroupStore group_store(*store);
  test_support::LogCapture log;
  GroupVersionList groups = {{5, 1, 1}};
  EXPECT_EQ(group_store.GetGroupVersion(groups), 0);
  // The caller's list is left as it was, not cleared.
  EXPECT_EQ(groups.size(), 1u);
  EXPECT_TRUE(log.Contains("orvanesqlite.cpp-OrvaneSqlite::GetGroupVersion: CPPSQLITE_ERROR[1000]: Database not open"))
      << log.Text();
  EXPECT_EQ(group_store.SetGroupVersion(groups), 0);  // its rollback never runs: nothing was begun
  EXPECT_TRUE(log.Contains("OrvaneSqlite::SetGroupVersion: CPPSQLITE_ERROR[1000]: Database not open"));
  // EnsureBroadcastTable fails the same way before a connection exists.
  EXPECT_EQ(store->EnsureBroadcastTable(), 0);
}

// A plain file where the user's folder should be makes the open fail with SQLITE_CANTOPEN.
TEST(OrvaneSqlite, AFailingOpenIsReportedNotThrown) {
  test_support::TempDir dir;
  dir.WriteFile("Users/9", "a file where the user's folder belongs");
  auto store = MakeStore(dir.path(), 9);
  OrvaneUserStore user_store(*store);
  test_support::LogCapture log(talk_base::LS_ERROR);
  std::string debug_output;
  // The hook collects everything sent to the debugger output while Initialize runs, and is removed
  // straight after.
  platform::SetDebugOutputHookForTesting([&](std::string_view text) { debug_output += text; });
  EXPECT_EQ(store->Initialize(), 0);
  platform::SetDebugOutputHookForTesting(nullptr);
  // The check reports on the debugger output only; the failed open is logged as an error.
  EXPECT_NE(debug_output.find("orvanesqlite.cpp-OrvaneSqlite::checkUserDB: SQLITE_CANTOPEN[14]: "
                              "unable to open database file\r\n"),
            std::string::npos)
      << debug_output;
  // The check's failure goes only to the debugger output, so the log must not mention checkUserDB.
  EXPECT_FALSE(log.Contains("checkUserDB"));
  EXPECT_TRUE(log.Contains("OrvaneSqlite::Initialize: SQLITE_CANTOPEN[14]")) << log.Text();
  UserLoginVersion versions;
  // The failed open leaves no usable connection, so reads return 0.
  EXPECT_EQ(user_store.GetUserLoginVersion(versions), 0);
}

// A second Initialize on an open store reports 1 and keeps working on the same file: the version
// written before is read back.
TEST(OrvaneSqlite, InitializingAgainReopensTheUserDatabase) {
  test_support::TempDir dir;
  auto store = MakeStore(dir.path(), 9);
  OrvaneUserStore user_store(*store);
  EXPECT_EQ(store->Initialize(), 0);
  EXPECT_EQ(user_store.SetUserLoginVersion({1, 2, 3}), 1);
  EXPECT_EQ(store->Initialize(), 1);
  UserLoginVersion versions;
  EXPECT_EQ(user_store.GetUserLoginVersion(versions), 1);
  EXPECT_EQ(versions.teamVersion, 3);
}

// Uninitialize logs its message but leaves the connection open, so a write after it still returns
// 1.
TEST(OrvaneSqlite, UninitializeOnlyLogs) {
  test_support::TempDir dir;
  auto store = MakeStore(dir.path(), 9);
  OrvaneUserStore user_store(*store);
  ASSERT_EQ(store->Initialize(), 0);
  test_support::LogCapture log(talk_base::LS_INFO);
  store->Uninitialize();
  EXPECT_TRUE(log.Contains("sqlite uninitialize complete"));
  EXPECT_EQ(user_store.SetUserLoginVersion({1, 2, 3}), 1);
}

// A database made without the broadcast table gets it back with a recv_id_list column of type
// varchar(512).
TEST(OrvaneSqlite, BroadcastTableIsMadeForOlderDatabases) {
  test_support::TempDir dir;
  auto store = MakeStore(dir.path(), 9);
  ASSERT_EQ(store->Initialize(), 0);
  Exec(store->GetUserDbPath(), "drop table ov_enterprsie_broadcast_notice;");
  EXPECT_EQ(store->EnsureBroadcastTable(), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(),
                   "select count(*) from pragma_table_info('ov_enterprsie_broadcast_notice') "
                   "where name='recv_id_list' and type='varchar(512)';"),
            1);
  // Calling it again on an existing table still returns 1.
  EXPECT_EQ(store->EnsureBroadcastTable(), 1);
}

// Two threads write and read the version table through one adapter; every call must succeed.
TEST(OrvaneSqlite, ThreadsShareTheUserConnectionUnderTheLock) {
  test_support::TempDir dir;
  auto store = MakeStore(dir.path(), 9);
  OrvaneGroupStore group_store(*store);
  ASSERT_EQ(store->Initialize(), 0);
  // Each round replaces the whole table with one entry, at base + i, and reads it back.
  auto work = [&](std::int64_t base) {
    int failures = 0;
    for (int i = 0; i < 20; ++i) {
      GroupVersionList groups = {{base + i, i, i}};
      failures += group_store.SetGroupVersion(groups) != 1;
      failures += group_store.GetGroupVersion(groups) != 1;
    }
    return failures;
  };
  // The value starts at -1 so a thread that never ran fails the check.
  int other_failures = -1;
  std::thread other([&] { other_failures = work(1000); });
  EXPECT_EQ(work(0), 0);
  other.join();
  EXPECT_EQ(other_failures, 0);
  // Each write replaces the table, so exactly one row is left after both threads finish, whichever
  // wrote last.
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_group_version;"), 1);
}

}  // namespace
