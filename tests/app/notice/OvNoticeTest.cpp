// The notice store: its file and tables, the unread lists and counts, repeats kept out,
// the change event, kinds it does not know, and one store per user, through the store
// itself and through the scripts' object.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_object/current_login.h"
#include "app/notice/LuaOvNotice.h"
#include "app/notice/OvNotice.h"
#include "app/notice/notice_keys.h"
#include "app/store/CppSQLite3DB.h"
#include "platform/debug_output.h"
#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"

namespace {

using test_support::TempDir;

// The user most tests open a store for; the path is built under Users/77, and user 0 is refused.
constexpr std::uint64_t kUser = 77;

// A notice the server repeats: same struct id, owner, flag and member, unread.
const std::string kGroupJson = R"({"flag":3,"member_id":900,"result":1,"text":"join"})";

// Members are built in declaration order, so dir and changes exist before notice, whose path comes
// from dir and whose callback appends each reported kind to changes. The constructor calls
// IsValid, the check that makes the chat folder and tables; without it every count reads -1.
struct Store {
  TempDir dir;
  std::vector<int> changes;
  OvNotice notice{dir.path(), kUser, [this](int kind) { changes.push_back(kind); }};
  Store() { EXPECT_EQ(notice.IsValid(), 1); }
};

// The fourth field is left 0 in every notice made here, and the JSON is moved in as given, so text
// that is not JSON is allowed.
NoticeInsert MakeNotice(int kind, std::int32_t struct_id, std::uint64_t owner, std::int64_t time, std::string json) {
  return NoticeInsert{kind, struct_id, owner, 0, time, std::move(json)};
}

// No value comes back when flag or member_id has a type or size it cannot hold, while a missing or
// null field reads as 0. Worked: 2.9 and -7.5 truncate to 2 and -7; 18446744073709551615 is
// 2^64-1, whose bits as a signed 64-bit value are -1; 4294967296 is 2^32, one past the 32-bit
// range, so that flag is refused.
TEST(NoticeKeys, ReadsMemberAndFlagWithoutTrustingTheirTypes) {
  struct Case {
    const char* what;
    const char* json;
    bool read;
    std::int64_t member_id;
    std::int32_t flag;
  };
  const Case cases[] = {
      {"both numbers", R"({"flag":2,"member_id":12345678901})", true, 12345678901, 2},
      {"missing fields read as 0", R"({"result":1})", true, 0, 0},
      {"null reads as missing", R"({"flag":null,"member_id":null})", true, 0, 0},
      {"reals are truncated", R"({"flag":2.9,"member_id":-7.5})", true, -7, 2},
      {"an id past the signed range keeps its bits", R"({"member_id":18446744073709551615})", true, -1, 0},
      {"flag as text", R"({"flag":"2"})", false, 0, 0},
      {"member as object", R"({"member_id":{"id":1}})", false, 0, 0},
      {"flag as boolean", R"({"flag":true})", false, 0, 0},
      {"flag past 32 bits", R"({"flag":4294967296})", false, 0, 0},
      {"member past 64 bits", R"({"member_id":1e30})", false, 0, 0},
      {"an array", "[1,2]", false, 0, 0},
      {"a number", "42", false, 0, 0},
      {"no JSON", "{flag:", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto keys = ReadNoticeKeys(c.json);
    // A failed ASSERT here ends the whole test, not just this case, and it keeps the keys-> reads
    // below off an empty result.
    ASSERT_EQ(keys.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(keys->member_id, c.member_id);
      EXPECT_EQ(keys->flag, c.flag);
    }
  }
}

// IsValid is what makes the folder and tables: before it a count is -1, after it kinds 4 to 6
// count 0. A file already holding any table is opened as it stands, IsValid still returns 1, and
// since no notice tables are made there its counts stay -1.
TEST(OvNotice, CheckMakesTheChatFolderAndLeavesAnyDatabaseWithTablesAlone) {
  TempDir dir;
  OvNotice notice(dir.path(), kUser);
  EXPECT_EQ(notice.path(), dir.path() + "/Users/77/Chat/noticerecord.db");
  EXPECT_EQ(notice.GetUnReadCount(kUserNoticeKind), -1);  // before the check there is no store
  ASSERT_EQ(notice.IsValid(), 1);
  for (int kind : {4, 5, 6}) EXPECT_EQ(notice.GetUnReadCount(kind), 0);

  TempDir other;
  std::filesystem::create_directories(other.Join("Users/77/Chat"));
  {
    // Scoped so this connection is closed before the store below opens the same file.
    CppSQLite3DB db;
    db.open(other.Join("Users/77/Chat/noticerecord.db").c_str());
    db.execUpdate("create table mine(x);");
  }
  OvNotice kept(other.path(), kUser);
  EXPECT_EQ(kept.IsValid(), 1);
  EXPECT_EQ(kept.GetUnReadCount(kUserNoticeKind), -1);  // no notice tables were made there

  OvNotice nobody(dir.path(), 0);
  EXPECT_EQ(nobody.IsValid(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Join("Users/0")));
}

// Times set the order: the second notice, at 3000, lists before the first, at 1000, and
// GetLastNotice gives the newest unread one, so once the second is read it is the first. With
// nothing unread it still returns a value, all zeros. GetNotice's second argument caps the rows:
// 10 gives both, 1 gives one. The reported kinds run 4, 4, 5 for the inserts, 4, 4 for the updates
// and 5 for the delete.
TEST(OvNotice, InsertCountListUpdateAndDelete) {
  Store s;
  std::int64_t first = -1, second = -1, group = -1;
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(4, 10, 500, 1000, R"({"flag":1,"peerteamid":0,"result":0})"), &first), 1);
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(4, 11, 501, 3000, "not json, stored as it stands"), &second), 1);
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(5, 12, 600, 2000, kGroupJson), &group), 1);
  EXPECT_NE(first, second);
  EXPECT_EQ(s.notice.GetUnReadCount(4), 2);
  EXPECT_EQ(s.notice.GetUnReadCount(5), 1);
  EXPECT_EQ(s.notice.GetUnReadCount(6), 0);

  const auto rows = s.notice.GetNotice(4, 10);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, second);  // newest first
  EXPECT_EQ((*rows)[0].owner_id, 501);
  EXPECT_EQ((*rows)[0].json, "not json, stored as it stands");
  EXPECT_EQ(s.notice.GetNotice(4, 1)->size(), 1u);

  const auto last = s.notice.GetLastNotice(4);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->id, second);
  EXPECT_EQ(last->msg_time, 3000);
  EXPECT_EQ(last->struct_id, 11);

  ASSERT_EQ(s.notice.UpdateNotice(4, second, 1, std::string("{\"read\":1}")), 1);
  EXPECT_EQ(s.notice.GetUnReadCount(4), 1);
  EXPECT_EQ(s.notice.GetLastNotice(4)->id, first);
  ASSERT_EQ(s.notice.UpdateNotice(4, first, 1, std::nullopt), 1);
  const auto none = s.notice.GetLastNotice(4);  // no unread notice: zeros and ""
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->id, 0);
  EXPECT_EQ(none->msg_time, 0);
  EXPECT_EQ(none->json, "");

  ASSERT_EQ(s.notice.DeleteNotice(5, group), 1);
  EXPECT_EQ(s.notice.GetUnReadCount(5), 0);
  EXPECT_EQ(s.changes, (std::vector<int>{4, 4, 5, 4, 4, 5}));
}

// A repeat has the same kind, struct id and owner, and JSON that reads to the same flag and
// member, while the first is unread: the insert returns the first id, adds no row and still
// reports the change. The personal notice has no member_id, read as 0, and is kept out the same
// way. Each case below differs in one of these, or its JSON cannot be read, and adds one to its
// kind's count.
TEST(OvNotice, ARepeatOfAnUnreadNoticeIsNotStoredAgain) {
  Store s;
  std::int64_t first = -1, again = -1;
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(5, 12, 600, 1, kGroupJson), &first), 1);
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(5, 12, 600, 2, kGroupJson), &again), 1);
  EXPECT_EQ(again, first);
  EXPECT_EQ(s.notice.GetUnReadCount(5), 1);
  EXPECT_EQ(s.changes, (std::vector<int>{5, 5}));  // the repeat is still told

  const std::string personal = R"({"flag":7,"peerteamid":0,"result":1})";
  std::int64_t a = -1, b = -1;
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(4, 3, 42, 1, personal), &a), 1);
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(4, 3, 42, 2, personal), &b), 1);
  EXPECT_EQ(a, b);

  struct Case {
    const char* what;
    NoticeInsert notice;
  };
  const Case differ[] = {
      {"another struct id", MakeNotice(5, 13, 600, 3, kGroupJson)},
      {"another group", MakeNotice(5, 12, 601, 3, kGroupJson)},
      {"another kind", MakeNotice(6, 12, 600, 3, kGroupJson)},
      {"another member", MakeNotice(5, 12, 600, 3, R"({"flag":3,"member_id":901,"result":1})")},
      {"member of the wrong type", MakeNotice(5, 12, 600, 3, R"({"flag":3,"member_id":"900","result":1})")},
      {"no JSON", MakeNotice(5, 12, 600, 3, "{\"flag\":3,\"member_id\":900,\"result\":1")},
  };
  for (const Case& c : differ) {
    SCOPED_TRACE(c.what);
    const int before = s.notice.GetUnReadCount(c.notice.kind);
    std::int64_t id = -1;
    ASSERT_EQ(s.notice.InsertNotice(c.notice, &id), 1);
    EXPECT_EQ(s.notice.GetUnReadCount(c.notice.kind), before + 1);
  }

  // Once read, the same notice is a new one.
  ASSERT_EQ(s.notice.UpdateNotice(5, first, 1, kGroupJson), 1);
  std::int64_t after_read = -1;
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(5, 12, 600, 4, kGroupJson), &after_read), 1);
  EXPECT_NE(after_read, first);
}

// The quote, semicolon and comment marker, and the % and _ added on update, come back byte for
// byte and the table they name still answers. The identical second insert is a repeat, so one row
// remains; the update with 0 leaves it unread, and GetNotice still lists it.
TEST(OvNotice, TextFromOutsideIsStoredAsItStands) {
  Store s;
  const std::string hostile = R"({"flag":1,"member_id":1,"result":1}'); drop table ov_group_notice; --)";
  std::int64_t id = -1;
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(5, 1, 2, 3, hostile), &id), 1);
  ASSERT_EQ(s.notice.InsertNotice(MakeNotice(5, 1, 2, 3, hostile), &id), 1);  // looked up as a repeat safely
  ASSERT_EQ(s.notice.UpdateNotice(5, id, 0, hostile + "%_"), 1);
  const auto rows = s.notice.GetNotice(5, -1);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].json, hostile + "%_");
}

// Each refused call returns its failure value (0, -1 or no value), leaves the out id as it was and
// reports no change, and the debug lines written are the refusal's alone.
TEST(OvNotice, KindsOtherThanFourFiveAndSixAreRefused) {
  Store s;
  std::vector<std::string> lines;
  platform::SetDebugOutputHookForTesting([&](std::string_view text) { lines.emplace_back(text); });
  for (int kind : {0, 3, 7, -5}) {
    SCOPED_TRACE(kind);
    std::int64_t id = -1;
    EXPECT_EQ(s.notice.InsertNotice(MakeNotice(kind, 1, 2, 3, kGroupJson), &id), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(s.notice.UpdateNotice(kind, 1, 1, std::nullopt), 0);
    EXPECT_EQ(s.notice.DeleteNotice(kind, 1), 0);
    EXPECT_EQ(s.notice.GetUnReadCount(kind), -1);
    EXPECT_FALSE(s.notice.GetNotice(kind, 5).has_value());
    EXPECT_FALSE(s.notice.GetLastNotice(kind).has_value());
    EXPECT_EQ(s.notice.NoticeExists(kind, 1, 2, kGroupJson, &id), 0);
  }
  // Cleared while lines still exists: the hook holds a reference to it, and later debug output
  // would otherwise write into a destroyed vector.
  platform::SetDebugOutputHookForTesting({});
  EXPECT_TRUE(s.changes.empty());
  // Only the refusal is told: no statement ran to fail.
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_NE(line.find("no notice kind"), std::string::npos) << line;
  for (int kind : {4, 5, 6}) EXPECT_EQ(s.notice.GetUnReadCount(kind), 0);
}

// The scripts' object: it always reaches the store of the user logged in now.
struct ScriptedNotices {
  TempDir dir;
  std::uint64_t user = 0;
  std::vector<int> changes;
  test_support::LuaHost host;

  // Installs a process-wide source that each script call reads afresh: the root folder, the
  // current user and the change callback. Since the user is read each time, changing it points the
  // same script object at another user's store.
  ScriptedNotices() {
    SetNoticeStoreSource({[this] { return dir.path(); }, [this] { return user; },
                          [this](int kind) { changes.push_back(kind); }});
    RegisterNoticeObj(host.env());
    EXPECT_TRUE(host.Run("notice = GetGlobalObject('Orvane.OvNotice.Obj')"));
  }
  // Resets the process-wide source so nothing keeps lambdas that capture this fixture once it is
  // gone.
  ~ScriptedNotices() { SetNoticeStoreSource({}); }
  // The user is set first so the once-per-login hook readies that user's store; the file for 2002
  // exists only after this.
  void LogIn(std::uint64_t id) {
    user = id;
    NoticeCheckHook().once_per_login(id);
  }
};

// The script InsertNotice takes kind, struct id, owner, a read flag, time and JSON, and returns
// the id and a success flag; the second insert repeats the first, so id1 equals id2 and one unread
// row is listed. The seven reported kinds are 5, 5, 6 for user 1001, 4, 4 for 2002, then 5 for the
// update and 6 for the delete; the insert made with true is already read, so it is out of both
// count and list.
TEST(LuaOvNotice, ScriptsSeeTheStoreOfTheUserLoggedInNow) {
  ScriptedNotices s;
  s.LogIn(1001);
  ASSERT_TRUE(s.host.Run(R"lua(
    id1, ok1 = notice:InsertNotice(5, 12, 600, false, 2000, ')lua" + kGroupJson + R"lua(')
    id2, ok2 = notice:InsertNotice(5, 12, 600, false, 2500, ')lua" + kGroupJson + R"lua(')
    id3, ok3 = notice:InsertNotice(6, 1, 7000, false, 3000, 'x')
    rows = notice:GetNotice(5, 10)
    last = notice:GetLastNotice(6)
  )lua"));
  EXPECT_TRUE(s.host.Bool("ok1 and ok2 and ok3"));
  EXPECT_TRUE(s.host.Bool("id1 == id2 and id3 > 0"));
  EXPECT_EQ(s.host.Number("#rows"), 1);
  EXPECT_EQ(s.host.Number("rows[1].user_id"), 600);  // the group under "user_id"
  EXPECT_EQ(s.host.Number("rows[1].isRead"), 0);
  EXPECT_EQ(s.host.String("rows[1].jsonStr"), kGroupJson);
  EXPECT_EQ(s.host.Number("last.user_id"), 7000);
  EXPECT_EQ(s.host.Number("last.msgTime"), 3000);
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(5)"), 1);

  // Another user logs in: a store of their own, the first user's notices out of sight.
  s.LogIn(2002);
  EXPECT_TRUE(std::filesystem::exists(s.dir.Join("Users/2002/Chat/noticerecord.db")));
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(5)"), 0);
  ASSERT_TRUE(s.host.Run("notice:InsertNotice(4, 1, 5, true, 10, '{}')\n"
                         "notice:InsertNotice(4, 2, 5, false, 20, '{}')"));
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(4)"), 1);
  EXPECT_EQ(s.host.Number("#notice:GetNotice(4, 10)"), 1);

  s.LogIn(1001);
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(5)"), 1);
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(4)"), 0);
  ASSERT_TRUE(s.host.Run("notice:UpdateNotice(5, id1, true, 'read')\nnotice:DeleteNotice(6, id3)"));
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(5)"), 0);
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(6)"), 0);
  EXPECT_EQ(s.changes, (std::vector<int>{5, 5, 6, 4, 4, 5, 6}));

  // A kind the store does not know, or nobody logged in: failure values, no event.
  ASSERT_TRUE(s.host.Run("bad_id, bad_ok = notice:InsertNotice(9, 1, 2, false, 3, '{}')"));
  EXPECT_EQ(s.host.Number("bad_id"), -1);
  EXPECT_FALSE(s.host.Bool("bad_ok"));
  EXPECT_TRUE(s.host.Bool("notice:GetNotice(9, 1) == nil and notice:GetLastNotice(2) == nil"));
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(1)"), -1);
  // With nobody logged in the very next call fails, without any login hook running.
  s.user = 0;
  EXPECT_EQ(s.host.Number("notice:GetUnReadCount(5)"), -1);
  EXPECT_EQ(s.changes.size(), 7u);
  EXPECT_TRUE(s.host.errors().empty());
}

}  // namespace
