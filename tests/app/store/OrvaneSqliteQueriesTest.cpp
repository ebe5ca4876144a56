// The message filter and recent contacts, the dictionaries of common.db, and what the
// scripts run themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/store/CommonDictionary.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/ScriptStore.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using store_test::Exec;
using store_test::OpenStore;
using store_test::Scalar;

// Tests the department message filter, the recent-contact list, name lookups in the shipped
// common.db, and the raw exec, chat-line and query calls that the scripts use, each on a fresh
// store in its own temporary directory. The dictionary tests construct OrvaneSqlite directly on
// the data directory, with or without common.db, rather than opening a user's store. The query
// test builds files and a symbolic link outside the data root to check which paths a script may
// read. Filter modes are shown to add for 1 and to remove for 0 and 2, and exec's return value is
// shown to invert on whether rows changed.
TEST(StoreFilter, DepartmentsAreAddedOnceAndRemovedByAnyOtherMode) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneEnterpriseStore enterprise_store(*store);
  const std::int64_t big = 4294967301LL;
  test_support::LogCapture log;
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(big, 1), 1);
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(big, 1), 0);  // the key is taken; the set is unchanged
  EXPECT_TRUE(log.Contains("OrvaneSqlite::ModifyEnterpriseMsgFilter: SQLITE_CONSTRAINT")) << log.Text();
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(7, 1), 1);
  // The read appends to the vector it is given, so the preset 1 stays.
  std::vector<std::int64_t> depts = {1};
  EXPECT_EQ(enterprise_store.GetEnterpriseMsgFilter(depts), 1);
  // Sorted first because the read gives no fixed order.
  std::sort(depts.begin(), depts.end());
  EXPECT_EQ(depts, (std::vector<std::int64_t>{1, 7, big}));
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(7, 0), 1);
  // Mode 2 removes as well as mode 0 does.
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(big, 2), 1);
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(big, 0), 1);  // absent: nothing to delete
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_recv_msg_dept;"), 0);
  EXPECT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(3, 1), 1);
  EXPECT_EQ(enterprise_store.DeleteEnterpriseMsgFilter(), 1);
  // Clearing an already empty filter still returns 1.
  EXPECT_EQ(enterprise_store.DeleteEnterpriseMsgFilter(), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_recv_msg_dept;"), 0);
}

TEST(StoreRecentContacts, OneRowPerContactHoldingTheLatest) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  ScriptStore script_store(*store);
  const std::string path = store->GetUserDbPath();
  // The C++ order is flag, id, time, while the Lua call takes the id first.
  EXPECT_EQ(script_store.InsertRecentContacts(1, 4294967301LL, 100), 1);
  EXPECT_EQ(script_store.InsertRecentContacts(2, 4294967301LL, 200), 1);
  EXPECT_EQ(script_store.InsertRecentContacts(1, 5, 300), 1);
  EXPECT_EQ(Scalar(path, "select count(*) from ov_recent_contacts;"), 2);
  // The second insert for the large id replaced its row: flag 2 and time 200 give 2 × 1000 + 200 =
  // 2200.
  EXPECT_EQ(Scalar(path, "select flag*1000+lastLoginTime from ov_recent_contacts where obj_id=4294967301;"), 2200);
  EXPECT_EQ(script_store.DelRecentContacts(99, 4294967301LL), 1);  // any flag
  EXPECT_EQ(Scalar(path, "select count(*) from ov_recent_contacts;"), 1);
}

TEST(StoreDictionaries, CodesResolveFromTheShippedFile) {
  test_support::TempDir dir;
  store_test::CopyCommonDb(dir.path());
  auto owned = std::make_unique<OrvaneSqlite>(dir.path());  // on the heap: see StoreTestSupport.h
  OrvaneSqlite& store = *owned;
  std::string name = "preset";
  // The third argument is the room given for the name.
  EXPECT_EQ(CommonDictionary(store).GetIndustryNameByID(1, name, 49), 1);
  EXPECT_EQ(name, "Information technology");
  EXPECT_EQ(CommonDictionary(store).GetEducateByID(4, name, 19), 1);
  EXPECT_EQ(name, "Bachelor");
  EXPECT_EQ(CommonDictionary(store).GetHobbyByID(2, name, 19), 1);
  EXPECT_EQ(name, "Music");
  EXPECT_EQ(CommonDictionary(store).GetPositionByID(101, name, 49), 1);
  EXPECT_EQ(name, "Harbour City");
  // With room 7 only the first seven bytes, "Harbour", are copied.
  EXPECT_EQ(CommonDictionary(store).GetPositionByID(101, name, 7), 1);
  EXPECT_EQ(name, "Harbour");  // never past the caller's room
  std::int32_t parent = -1;
  EXPECT_EQ(CommonDictionary(store).GetPositionFidByID(101, parent), 1);
  EXPECT_EQ(parent, 1);
  EXPECT_EQ(CommonDictionary(store).GetPositionFidByID(1, parent), 1);
  EXPECT_EQ(parent, 0);  // a region has no parent
  parent = -1;
  name = "preset";
  // Unknown codes still return 1.
  EXPECT_EQ(CommonDictionary(store).GetPositionFidByID(-5, parent), 1);  // unknown codes leave the preset
  EXPECT_EQ(CommonDictionary(store).GetHobbyByID(999, name, 19), 1);
  EXPECT_EQ(parent, -1);
  EXPECT_EQ(name, "preset");
  CppSQLite3Table industries;
  EXPECT_EQ(CommonDictionary(store).GetIndustryList(industries), 1);
  EXPECT_EQ(industries.numRows(), 8);
  // Column 1 of the industry table is co_name.
  EXPECT_STREQ(industries.fieldName(1), "co_name");
}

TEST(StoreDictionaries, AMissingFileFailsAndIsNotCreated) {
  test_support::TempDir dir;
  auto owned = std::make_unique<OrvaneSqlite>(dir.path());
  OrvaneSqlite& store = *owned;
  test_support::LogCapture log;
  std::string name = "preset";
  // Without common.db the lookup returns 0 and leaves the name unchanged.
  EXPECT_EQ(CommonDictionary(store).GetIndustryNameByID(1, name, 49), 0);
  EXPECT_EQ(name, "preset");
  EXPECT_TRUE(log.Contains("OrvaneSqlite::GetIndustryNameByID: SQLITE_CANTOPEN")) << log.Text();
  CppSQLite3Table table;
  EXPECT_EQ(CommonDictionary(store).GetIndustryList(table), 0);
  // The failed open does not create common.db.
  EXPECT_FALSE(std::filesystem::exists(store.GetCommonDbPath()));
}

TEST(StoreQueries, ExecTellsWhetherRowsChanged) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  ScriptStore script_store(*store);
  ASSERT_EQ(script_store.InsertRecentContacts(1, 5, 100), 1);
  test_support::LogCapture log;
  // A changed row gives 0, no match gives 1, and broken SQL also gives 0, which is logged as
  // SQLITE_ERROR.
  EXPECT_EQ(script_store.exec("", "update ov_recent_contacts set flag=3 where obj_id=5;"), 0);
  EXPECT_EQ(script_store.exec("", "update ov_recent_contacts set flag=3 where obj_id=6;"), 1);
  EXPECT_EQ(script_store.exec("", "this is no sql"), 0);
  EXPECT_TRUE(log.Contains("OrvaneSqlite::exec: SQLITE_ERROR")) << log.Text();
}

TEST(StoreQueries, ChatLinesLandInTheirOwnTables) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  ScriptStore script_store(*store);
  // The name holds a quote and the text holds SQL, to check they are stored as plain data.
  const ChatLine line{4294967301LL, 7, "O'Brien", 1700000000123LL, "'); drop table ov_chat_group; --"};
  EXPECT_EQ(script_store.InsertChatRecord(line), 1);
  EXPECT_EQ(script_store.InsertGroupChatRecord(line), 1);
  EXPECT_EQ(script_store.InsertEntpChatRecord(line), 1);
  const std::string path = store->GetUserDbPath();
  for (const char* table : {"ov_chat_personal", "ov_chat_group", "ov_chat_enterprise"}) {
    SCOPED_TRACE(table);
    // The name is matched with its quote doubled, and ov_chat_group still exists to be counted.
    EXPECT_EQ(Scalar(path, (std::string("select count(*) from ") + table +
                            " where obj_id=4294967301 and user_name='O''Brien' and msgdate=1700000000123;")
                               .c_str()),
              1);
  }
}

TEST(StoreQueries, QueryReadsOnlyExistingFilesUnderTheDataRoot) {
  test_support::TempDir dir;
  test_support::TempDir outside;
  auto store = OpenStore(dir.path());
  ScriptStore script_store(*store);
  ASSERT_EQ(script_store.InsertRecentContacts(1, 5, 100), 1);
  const std::string user_db = store->GetUserDbPath();
  Exec(outside.Join("other.db"), "create table t(x); insert into t values(1);");
  // A link inside the root that points at the outside file.
  std::filesystem::create_symlink(outside.Join("other.db"), dir.Join("link.db"));

  CppSQLite3Table table;
  test_support::LogCapture log;
  // An absolute path to the user db is accepted, and the NULL column reads as null.
  ASSERT_EQ(script_store.query(user_db.c_str(), table, "select obj_id, flag, null as gone from ov_recent_contacts;"), 1)
      << log.Text();
  ASSERT_EQ(table.numRows(), 1);
  table.setRow(0);
  EXPECT_STREQ(table.fieldValue(0), "5");
  EXPECT_TRUE(table.fieldIsNull(2));
  // A relative path resolves under the data root; no match gives 1 with zero rows.
  EXPECT_EQ(script_store.query("Users/9/9.db", table, "select * from ov_recent_contacts where obj_id=6;"), 1);
  EXPECT_EQ(table.numRows(), 0);

  struct Case {
    const char* what;
    std::string path;
    const char* sql;
  };
  // Each refused path or statement must return 0.
  const Case refused[] = {
      {"a file outside the root", outside.Join("other.db"), "select * from t;"},
      {"a link leading outside", dir.Join("link.db"), "select * from t;"},
      {"a climb out of the root", "../" + std::filesystem::path(outside.path()).filename().string() + "/other.db",
       "select * from t;"},
      {"a file that does not exist", dir.Join("new.db"), "select 1;"},
      {"a write", user_db, "delete from ov_recent_contacts;"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(script_store.query(c.path.c_str(), table, c.sql), 0);
  }
  // The missing file is not created by the refused query.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("new.db")));
  // The refused delete left the contact row in place.
  EXPECT_EQ(Scalar(user_db, "select count(*) from ov_recent_contacts;"), 1);
  EXPECT_TRUE(log.Contains("OrvaneSqlite::query: ")) << log.Text();
}

}  // namespace
