// The scripts' store object over a store of the test's own, driven from Lua.
#include "app/store/LuaSqlite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/SavedLogins.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/LuaHost.h"

namespace {

using store_test::Profile;
using store_test::Scalar;

// Tests the scripts' store object by registering it into a Lua host over a store in a temporary
// directory, filling tables through the C++ stores and reading them back through `db` calls, or
// writing from Lua and checking the rows with SQL. Each test gets a fresh fixture, so no rows
// carry over between tests. Many ids are 4294967301, which is larger than 32 bits, so every read
// back also checks that a 64-bit id survives into a Lua number. LuaLogin builds a saved-login
// record whose login time equals its id, which fixes the listing order.
LoginInfoRecord LuaLogin(std::int64_t id, const char* password, int save) {
  LoginInfoRecord r;
  r.user_id = id;
  std::strncpy(r.password, password, sizeof(r.password));
  r.isSavePassword = save;
  r.status = 2;
  r.lastLoginTime = id;  // newest first: the larger id comes first
  return r;
}

class LuaSqliteTest : public ::testing::Test {
 protected:
  // Order matters here: common.db is copied before the store opens for user 9, and the store must
  // exist before its raw pointer is handed to Lua and bound to the global `db` that every test
  // calls.
  void SetUp() override {
    store_test::CopyCommonDb(dir.path());
    store = store_test::OpenStore(dir.path(), 9);
    RegisterSqliteObjFor(lua.env(), store.get());
    ASSERT_TRUE(lua.Run("db = GetGlobalObject('Orvane.Sqlite.Obj')"));
  }
  // Runs the text and fails the test on a script error.
  void Run(const std::string& code) { EXPECT_TRUE(lua.Run(code)) << code; }

  // Members are destroyed in reverse order, so the Lua host and its pointer go first, then the
  // store, then the directory holding its files.
  test_support::TempDir dir;
  std::unique_ptr<OrvaneSqlite> store;
  test_support::LuaHost lua;
};

TEST_F(LuaSqliteTest, SavedLogins) {
  // Two logins: the large id with its password saved, and id 9 with saving off.
  ASSERT_EQ(SavedLogins(*store).InsertUserLoginInfo(LuaLogin(4294967301LL, "kept", 1)), 1);
  ASSERT_EQ(SavedLogins(*store).InsertUserLoginInfo(LuaLogin(9, "not kept", 0)), 1);
  Run("logins = db:GetUsersLoginInfo()");
  EXPECT_EQ(lua.Number("#logins"), 2);
  // Both of the first two columns read the full 64-bit id; LuaLogin also uses it as the login
  // time.
  EXPECT_EQ(lua.Number("logins[1][1]"), 4294967301.0);
  EXPECT_EQ(lua.Number("logins[1][2]"), 4294967301.0);
  EXPECT_EQ(lua.String("logins[1][3]"), "kept");
  EXPECT_EQ(lua.String("logins[2][3]"), "");  // a password not saved was never kept
  // This packs columns 4 to 6 into one number, so 102 means they read 1, 0 and 2; the 1 and the 2
  // match the saved flag and the status that LuaLogin set.
  EXPECT_EQ(lua.Number("logins[1][4] * 100 + logins[1][5] * 10 + logins[1][6]"), 102);

  // From Lua, InsertUserLoginInfo hands back its last argument.
  EXPECT_EQ(lua.String("db:InsertUserLoginInfo(5, 'its last argument')"), "its last argument");
  Run("db:UpDataUserLoginInfo(1)");
  Run("db:DelUserLoginInfo(4294967301)");
  // After deleting the large id only user 9 is left; 91 splits into id 9 and column 5 now reading
  // 1, which UpDataUserLoginInfo(1) set for the store's own user 9.
  Run("logins = db:GetUsersLoginInfo()");
  EXPECT_EQ(lua.Number("#logins"), 1);
  EXPECT_EQ(lua.Number("logins[1][1] * 10 + logins[1][5]"), 91);  // the current user's auto-login
}

TEST_F(LuaSqliteTest, TeamsFriendsAndProfiles) {
  // Two teams keyed by id; the second is locked, so "Work71" reads as packet, id 7 and lock flag
  // 1.
  ASSERT_EQ(OrvaneUserStore(*store).SetUserTeam({{1, {1, 0, "Friends"}}, {7, {7, 1, "Work"}}}), 1);
  // One friend with a 64-bit id, note name "Big" and team 7, stored with the store owner's own
  // profile.
  ASSERT_EQ(OrvaneUserStore(*store).SetUserFriendInfo({{4294967301ULL, "Big", 7, 0}}, Profile(9, "me")), 1);
  UserInfoRecord five = Profile(5, "Five");
  ASSERT_EQ(OrvaneUserStore(*store).InsertUserBasicInfo(five), 1);
  // GetUserBasicInfo returns rows carrying the friend's note name, so its first row matches the
  // friend list.
  Run("teams = db:GetUserTeam(); friends = db:GetUserFriendInfo(); same = db:GetUserBasicInfo()");
  EXPECT_EQ(lua.Number("#teams"), 2);
  EXPECT_EQ(lua.String("teams[2].packet .. teams[2].id .. teams[2].islock"), "Work71");
  EXPECT_EQ(lua.Number("#friends"), 1);
  EXPECT_EQ(lua.Number("friends[1].friendId"), 4294967301.0);
  EXPECT_EQ(lua.String("friends[1].noteName .. friends[1].teamId"), "Big7");
  EXPECT_EQ(lua.String("same[1].noteName"), "Big");

  Run("profile = db:SelectUserBasicInfo(5)");
  // A single profile comes back as a flat array of 18 values rather than a keyed table, with the
  // id first and the name second.
  EXPECT_EQ(lua.Number("#profile"), 18);
  EXPECT_EQ(lua.Number("profile[1]"), 5);
  EXPECT_EQ(lua.String("profile[2]"), "Five");
  EXPECT_EQ(lua.Number("profile[17]"), 0);  // no address: the avatar number
  // An unknown id returns no values at all, not nil: select('#') counts zero results.
  EXPECT_EQ(lua.Number("select('#', db:SelectUserBasicInfo(8))"), 0);
}

// Lookups read the copied common.db; a missing code gives -1 for a parent and an empty string for
// a name.
TEST_F(LuaSqliteTest, DictionariesAndTheirFailureValues) {
  EXPECT_EQ(lua.String("db:GetIndustryNameByID(2)"), "Finance");
  EXPECT_EQ(lua.String("db:GetEducateByID(5)"), "Master");
  EXPECT_EQ(lua.String("db:GetHobbyByID(4)"), "Travel");
  EXPECT_EQ(lua.String("db:GetPositionByID(201)"), "River City");
  EXPECT_EQ(lua.Number("db:GetPositionFidByID(201)"), 2);
  EXPECT_EQ(lua.Number("db:GetPositionFidByID(999)"), -1);
  EXPECT_EQ(lua.String("db:GetHobbyByID(999)"), "");
  Run("industries = db:GetIndustryList()");
  EXPECT_EQ(lua.Number("#industries"), 8);
  // Each industry row is keyed by the column names co_id and co_name.
  EXPECT_EQ(lua.String("industries[1].co_id .. industries[1].co_name"), "1Information technology");
  // A bound method checks its self.
  EXPECT_FALSE(lua.Bool("pcall(db.GetIndustryNameByID, {}, 1)"));
}

// The row is inserted from Lua with the id first and the flag second.
TEST_F(LuaSqliteTest, FreeQueriesChatLinesFilterAndContacts) {
  Run("db:InsertRecentContacts(4294967301, 3, 1700000000)");
  // exec returns 0 when the update changed a row and 1 when it matched none; broken SQL also gives
  // 0, so 0 alone does not prove a change.
  EXPECT_EQ(lua.Number("db:exec('', 'update ov_recent_contacts set flag=4 where obj_id=4294967301;')"), 0);
  EXPECT_EQ(lua.Number("db:exec('', 'update ov_recent_contacts set flag=4 where obj_id=1;')"), 1);
  EXPECT_EQ(lua.Number("db:exec('', 'not sql')"), 0);
  // query takes the user db's full path; a column that is NULL is left out of the row table, so it
  // reads as nil.
  Run("rows = db:query('" + store->GetUserDbPath() + "', 'select obj_id, flag, null as gone from ov_recent_contacts;')");
  EXPECT_EQ(lua.String("rows[1].obj_id .. ':' .. rows[1].flag"), "4294967301:4");
  EXPECT_TRUE(lua.Bool("rows[1].gone == nil"));
  // The relative path is accepted, but a query with no matching rows returns nil rather than an
  // empty table.
  EXPECT_TRUE(lua.Bool("db:query('Users/9/9.db', 'select * from ov_recent_contacts where flag=0;') == nil"));
  EXPECT_TRUE(lua.Bool("db:query('/etc/passwd', 'select 1;') == nil"));
  // The row is removed although its flag is now 4, not the 0 given here.
  Run("db:DelRecentContacts(4294967301, 0)");
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_recent_contacts;"), 0);

  // InsertChatRecord returns its last argument; the 13-digit time is checked below to be stored
  // exactly.
  EXPECT_EQ(lua.String("db:InsertChatRecord(4294967301, 7, 'Ann', 1700000000123, 'hello')"), "hello");
  Run("db:InsertGroupChatRecord(1, 7, 'Ann', 2, 'group')");
  Run("db:InsertEntpChatRecord(1, 7, 'Ann', 2, 'enterprise')");
  EXPECT_EQ(Scalar(store->GetUserDbPath(),
                   "select count(*) from ov_chat_personal where obj_id=4294967301 and msgdate=1700000000123;"),
            1);
  // The group line and the enterprise line go to separate tables, so the enterprise table holds
  // one row.
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_chat_enterprise;"), 1);

  // Mode 1 adds the department to the filter, and the C++ reader sees the full 64-bit id.
  EXPECT_EQ(lua.Number("db:ModifyEnterpriseMsgFilter(4294967301, 1)"), 1);
  std::vector<std::int64_t> depts;
  ASSERT_EQ(OrvaneEnterpriseStore(*store).GetEnterpriseMsgFilter(depts), 1);
  EXPECT_EQ(depts, std::vector<std::int64_t>{4294967301LL});
}

TEST_F(LuaSqliteTest, GroupsAndTheCompany) {
  GroupInfoRecord group;
  group.set_group_id(4294967301ULL);
  group.set_group_name("Big group");
  group.set_group_avatar(3);
  group.set_group_introduction("intro");
  group.set_group_announcement("news");
  group.set_create_time(1700000000);
  ASSERT_EQ(OrvaneGroupStore(*store).SetGroupBasicInfo({{group.group_id(), group}}), 1);
  ASSERT_EQ(OrvaneGroupStore(*store).InsertGroupRecord(group), 1);
  // Members are filed under the large id and under 5, its low word; only the large id's single
  // member must come back.
  ASSERT_EQ(OrvaneGroupStore(*store).SetGroupFriendList(
                {{4294967301ULL, {{4294967301ULL, 7, "seven"}}}, {5, {{5, 8, "eight"}}}}),
            1);
  Run("groups = db:GetGroupBasicInfo(); members = db:GetGroupMemberList(4294967301); one = db:SelectGroupBasicInfo(4294967301)");
  EXPECT_EQ(lua.Number("#groups"), 1);
  EXPECT_EQ(lua.Number("groups[1].groupId"), 4294967301.0);
  // groupLogo carries the avatar number and groupShow carries the introduction.
  EXPECT_EQ(lua.String("groups[1].groupName .. groups[1].groupLogo .. groups[1].groupShow"), "Big group3intro");
  EXPECT_EQ(lua.Number("#members"), 1);  // the whole 64-bit id picks the group
  EXPECT_EQ(lua.String("members[1].noteName .. members[1].memberId"), "seven7");
  // notice carries the announcement and createtime the creation time.
  EXPECT_EQ(lua.String("one.name .. one.notice .. one.createtime"), "Big groupnews1700000000");
  // Group 5 has members but no basic info, so the lookup returns nothing.
  EXPECT_EQ(lua.Number("select('#', db:SelectGroupBasicInfo(5))"), 0);

  EnterpriseInfoRecord company;
  company.set_company_id(4294967301ULL);
  company.set_company_name("Company");
  company.set_company_url("example.org");
  company.set_top_dept_id(11);
  ASSERT_EQ(OrvaneEnterpriseStore(*store).SetEnterpriseInfo(company), 1);
  EnterpriseDeptRecord dept;
  dept.set_dept_id(11);
  ASSERT_EQ(OrvaneEnterpriseStore(*store).SetEnterpriseDeptInfo({dept}), 1);
  Run("company = db:GetEnterpriseInfo()");
  EXPECT_EQ(lua.Number("company.companyId"), 4294967301.0);
  // companyNet carries the url and defaultDeptId the top department.
  EXPECT_EQ(lua.String("company.companyName .. company.companyNet .. company.defaultDeptId"), "Companyexample.org11");
  // Both lists come back empty for these arguments, although department 11 was stored.
  EXPECT_EQ(lua.Number("#db:GetEnterpriseDeptInfo(1) + #db:GetEnterpriseMembersInfo(1, 2)"), 0);
}

TEST_F(LuaSqliteTest, BroadcastNotices) {
  SentBroadcastRecord sent;
  sent.notice.set_send_time(50);
  sent.notice.set_notice_msg("sent");
  sent.receivers = {1001, 1002};
  std::uint32_t sent_id = 0;
  // The sent notice is stored first, so it takes uniq 1 as checked below.
  ASSERT_EQ(OrvaneEnterpriseStore(*store).SaveEnterpriseBroadCast(sent, &sent_id), 1);
  Run("db:InsertEnterpriseBroadCast(4294967301, 7, 100, 'first'); db:InsertEnterpriseBroadCast(1, 8, 200, string.rep('x', 600))");
  Run("received = db:GetEnterpriseBroadCast(); sent = db:GetSendEnterprsieBroadCast()");
  EXPECT_EQ(lua.Number("#received"), 2);
  // The 600-byte notice has the later time, 200, so it is listed first and is cut to 512 bytes.
  EXPECT_EQ(lua.Number("#received[1].context"), 512);  // at most 512 bytes are taken
  EXPECT_EQ(lua.Number("received[2].company_id"), 4294967301.0);
  EXPECT_EQ(lua.String("received[2].user .. ':' .. received[2].times .. ':' .. received[2].context"), "7:100:first");
  EXPECT_EQ(lua.Number("#sent"), 1);
  // The receiver ids are joined with commas into one string.
  EXPECT_EQ(lua.String("sent[1].userlist .. sent[1].context .. sent[1].uniq"), "1001,1002sent1");
  // Deletion is by uniq, so only the first received notice goes.
  Run("db:DeleteEnterpriseBroadCast(received[1].uniq)");
  EXPECT_EQ(lua.Number("#db:GetEnterpriseBroadCast()"), 1);
  Run("db:DelEnterpriseAllBroadCast()");
  EXPECT_EQ(lua.Number("#db:GetEnterpriseBroadCast() + #db:GetSendEnterprsieBroadCast()"), 0);
}

}  // namespace
