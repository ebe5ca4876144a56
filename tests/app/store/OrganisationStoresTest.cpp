// Groups, discussions, the enterprise organisation and broadcast notices in the store.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/store/OrvaneDiscussStore.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using store_test::OpenStore;
using store_test::Scalar;

// Tests that the group, discussion and enterprise stores write their records to the user database
// and read every field back, each test on a fresh store in its own temporary directory. The
// builders fill each field with awkward values: over-long strings, negative numbers, and 64-bit
// ids built from kBig whose low word equals another id, so a round trip shows both length limits
// and full-width id handling. Whole-list writers replace a table's contents, and the rollback test
// checks that a failed one leaves the old rows. The broadcast tests check the shared id counter,
// newest-first order and that a failed call leaves the caller's id untouched.
constexpr std::uint64_t kBig = 4294967301ULL;  // 2^32 + 5: its low word alone names another id

// Builds a group with every field set, including four managers with distinct 64-bit ids.
GroupInfoRecord Group(std::uint64_t id, const std::string& name) {
  GroupInfoRecord g;
  g.set_group_id(id);
  g.set_members_size(3);
  g.set_group_name(name);
  g.set_group_industry(-2);
  g.set_group_avatar(12);
  g.set_group_avatar_url(std::string(270, 'u'));  // cut to its 260 bytes, no terminator
  g.set_create_time(1700000000123);
  g.set_group_introduction("intro");
  g.set_group_announcement(std::string(300, 'a'));
  g.set_create_user_id(kBig);
  for (std::size_t slot = 0; slot < 4; ++slot) g.set_group_manager(slot, kBig + slot);
  return g;
}

// The creation time is -1 so that a negative value is round-tripped.
DiscussInfoRecord Discussion(std::uint64_t id, const std::string& topic) {
  DiscussInfoRecord d;
  d.set_discuss_id(id);
  d.set_members_size(4);
  d.set_discuss_topic(topic);
  d.set_create_time(-1);
  d.set_create_user_id(kBig);
  return d;
}

// The description, logo and modify info are long strings, so any length limit on them shows in the
// round trip.
EnterpriseInfoRecord Company(std::uint64_t id, const std::string& name) {
  EnterpriseInfoRecord c;
  c.set_company_id(id);
  c.set_create_user_id(kBig);
  c.set_create_time(1700000000);
  for (std::size_t slot = 0; slot < 4; ++slot) c.set_manager(slot, 100 + slot);
  c.set_company_name(name);
  c.set_company_tel("tel");
  c.set_company_fax("fax");
  c.set_company_address("address");
  c.set_company_description(std::string(300, 'd'));
  c.set_company_industry(5);
  c.set_company_url("url");
  c.set_company_logo(std::string(200, 'l'));
  c.set_app_flag("flag");
  c.set_hall_dept_id(kBig + 1);
  c.set_top_dept_id(kBig + 2);
  c.set_modify_info(std::string(64, 'm'));
  return c;
}

// Both the department id and the parent id can be 64-bit, and the sequence number is negative.
EnterpriseDeptRecord Dept(std::uint64_t company, std::uint64_t id, const std::string& name) {
  EnterpriseDeptRecord d;
  d.set_company_id(company);
  d.set_dept_id(id);
  d.set_create_time(7);
  d.set_create_user_id(kBig);
  d.set_dept_manager(0, 1);
  d.set_dept_manager(1, 2);
  d.set_parent_dept_id(kBig + 9);
  d.set_dept_name(name);
  d.set_dept_tel("tel");
  d.set_announcement("news");
  d.set_sequency(-3);
  d.set_level(2);
  return d;
}

EnterpriseMemberRecord Member(std::uint64_t company, std::uint64_t user, const std::string& post) {
  EnterpriseMemberRecord m;
  m.set_company_id(company);
  m.set_dept_id(kBig);
  m.set_user_id(user);
  m.set_join_time(99);
  m.set_user_post(post);
  m.set_user_mail("mail");
  m.set_user_mobile("mobile");
  // 45 bytes of note name; the discussion test shows 45 is where a topic is cut.
  m.set_note_name(std::string(45, 'n'));
  return m;
}

TEST(StoreGroups, GroupsRoundTripEveryFieldAndAnEmptyMapKeepsThem) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneGroupStore group_store(*store);
  const GroupMap groups = {{kBig, Group(kBig, "Big")}, {7, Group(7, std::string(45, 'g'))}};
  EXPECT_EQ(group_store.SetGroupBasicInfo(groups), 1);
  // An empty map writes nothing and returns 0; the read below still finds both groups.
  EXPECT_EQ(group_store.SetGroupBasicInfo({}), 0);
  // The read merges into the map it is given instead of clearing it first.
  GroupMap read = {{7, Group(7, "held before")}};
  EXPECT_EQ(group_store.GetGroupBasicInfo(read), 1);
  ASSERT_EQ(read.size(), 2u);
  // The record read back equals the written one, so the over-long url was already cut when it was
  // set.
  EXPECT_EQ(read.at(kBig), groups.at(kBig));
  EXPECT_EQ(read.at(7).group_name(), "held before");  // an id already held keeps its entry

  // This list and the single-record insert write ov_user_group_basic_information, a different
  // table from the one SetGroupBasicInfo fills.
  EXPECT_EQ(group_store.InsertGroupBasicInfoList(groups), 1);
  EXPECT_EQ(group_store.InsertGroupRecord(Group(7, "renamed")), 1);
  GroupInfoRecord found;
  EXPECT_EQ(group_store.SelectGroupBasicInfo(7, found), 1);
  EXPECT_EQ(found.group_name(), "renamed");
  // Inserting id 7 again replaced its row: there are two rows, not three, and the name is
  // "renamed".
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_user_group_basic_information;"), 2);
  GroupInfoRecord untouched = Group(1, "caller's");
  // An absent id still returns 1 and leaves the caller's record as it was.
  EXPECT_EQ(group_store.SelectGroupBasicInfo(8, untouched), 1);
  EXPECT_EQ(untouched, Group(1, "caller's"));
}

TEST(StoreGroups, MembersAreStoredUnderTheirOwnGroup) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneGroupStore group_store(*store);
  // The member {2, 5} sits in group 1's list but names group 2, which is where the read files it.
  const GroupMemberMap members = {{1, {{1, kBig, "one"}, {2, 5, "filed under 1"}}}, {kBig, {{kBig, 6, ""}}}};
  EXPECT_EQ(group_store.SetGroupFriendList(members), 1);
  GroupMemberMap read;
  EXPECT_EQ(group_store.GetGroupMemberList(read), 1);
  // Three groups come back: 1, 2 and kBig.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read.at(2).at(0).note_name, "filed under 1");
  EXPECT_EQ(read.at(1).at(0).member_id, kBig);
  EXPECT_EQ(read.at(kBig).size(), 1u);

  // An empty map returns 0 and leaves all three rows.
  EXPECT_EQ(group_store.SetGroupFriendList({}), 0);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_group_friend_list;"), 3);
  EXPECT_EQ(group_store.SetGroupFriendList({{1, {}}}), 1);  // groups without members empty it
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_group_friend_list;"), 0);
}

TEST(StoreDiscussions, DiscussionsAndMembersRoundTrip) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneDiscussStore discuss_store(*store);
  const DiscussMap discussions = {{kBig, Discussion(kBig, std::string(50, 't'))}, {3, Discussion(3, "three")}};
  EXPECT_EQ(discuss_store.SetDiscussBasicInfo(discussions), 1);
  DiscussMap read;
  EXPECT_EQ(discuss_store.GetDiscussBasicInfo(read), 1);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at(kBig), discussions.at(kBig));
  // The 50-byte topic was cut to 45 when it was set, which is why the records still compare equal.
  EXPECT_EQ(read.at(kBig).discuss_topic(), std::string(45, 't'));

  // These writes go to ov_user_discuss_basic_information, not the table that SetDiscussBasicInfo
  // replaces.
  EXPECT_EQ(discuss_store.InsertDiscussBasicInfoList(discussions), 1);
  EXPECT_EQ(discuss_store.InsertDiscussRecord(Discussion(3, "again")), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(),
                   "select count(*) from ov_user_discuss_basic_information where discuss_topic='again';"),
            1);

  // As with groups, the second member names discussion 2 and is read back under 2.
  EXPECT_EQ(discuss_store.SetDiscussFriendList({{1, {{1, 10}, {2, 11}}}}), 1);
  DiscussMemberMap members;
  EXPECT_EQ(discuss_store.GetDiscussMemberList(members), 1);
  EXPECT_EQ(members.at(2), (std::vector<DiscussMemberRecord>{{2, 11}}));  // under its own id

  EXPECT_EQ(discuss_store.SetDiscussBasicInfo({}), 1);  // unlike groups, none empties the table
  EXPECT_EQ(discuss_store.SetDiscussFriendList({}), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_discuss_basic_information;"), 0);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_discuss_friend_list;"), 0);
}

TEST(StoreEnterprise, CompanyDepartmentsAndMembersRoundTrip) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneEnterpriseStore enterprise_store(*store);
  EnterpriseInfoRecord untouched = Company(1, "caller's");
  // With no company stored, the read returns 1 and leaves the caller's record unchanged.
  EXPECT_EQ(enterprise_store.GetEnterpriseInfo(untouched), 1);
  EXPECT_EQ(untouched, Company(1, "caller's"));

  const EnterpriseInfoRecord company = Company(kBig, std::string(60, 'c'));
  // The 60-byte name and the long fields come back equal to the record as set.
  EXPECT_EQ(enterprise_store.SetEnterpriseInfo(company), 1);
  EnterpriseInfoRecord read;
  EXPECT_EQ(enterprise_store.GetEnterpriseInfo(read), 1);
  EXPECT_EQ(read, company);

  // Rows are keyed by company id: the second insert for kBig replaces the first, so two companies
  // give two rows.
  EXPECT_EQ(enterprise_store.InsertEnterpriseRecord(Company(kBig, "first")), 1);
  EXPECT_EQ(enterprise_store.InsertEnterpriseRecord(Company(kBig, "second")), 1);
  EXPECT_EQ(enterprise_store.InsertEnterpriseRecord(Company(5, "other")), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_enterprise_list_info;"), 2);
  EXPECT_EQ(Scalar(store->GetUserDbPath(),
                   "select count(*) from ov_enterprise_list_info where company_id=4294967301 and company_name='second';"),
            1);

  // One department and one member use kBig itself as their id.
  const std::vector<EnterpriseDeptRecord> depts = {Dept(kBig, 1, "Sales"), Dept(kBig, kBig, std::string(45, 'd'))};
  const std::vector<EnterpriseMemberRecord> members = {Member(kBig, 1, "boss"), Member(kBig, kBig, "clerk")};
  EXPECT_EQ(enterprise_store.SetEnterpriseDeptInfo(depts), 1);
  EXPECT_EQ(enterprise_store.SetEnterpriseMembersInfo(members), 1);
  std::vector<EnterpriseDeptRecord> read_depts;
  std::vector<EnterpriseMemberRecord> read_members;
  EXPECT_EQ(enterprise_store.GetEnterpriseDeptInfo(read_depts), 1);
  EXPECT_EQ(enterprise_store.GetEnterpriseMembersInfo(read_members), 1);
  EXPECT_EQ(read_depts, depts);
  EXPECT_EQ(read_members, members);
  // Unlike groups, an empty list returns 1 and empties the department table.
  EXPECT_EQ(enterprise_store.SetEnterpriseDeptInfo({}), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_enterprise_dept_info;"), 0);
}

// A whole-list writer that fails on a broken key or a refused insert is rolled back as a
// whole: the table keeps its old rows.
TEST(StoreOrganisation, AFailingWriteKeepsTheOldRows) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneGroupStore group_store(*store);
  OrvaneEnterpriseStore enterprise_store(*store);
  OrvaneDiscussStore discuss_store(*store);
  // Every table starts with one old row, which each failed write must leave in place.
  ASSERT_EQ(group_store.SetGroupBasicInfo({{1, Group(1, "old")}}), 1);
  ASSERT_EQ(group_store.SetGroupFriendList({{1, {{1, 2, "old"}}}}), 1);
  ASSERT_EQ(discuss_store.SetDiscussBasicInfo({{1, Discussion(1, "old")}}), 1);
  ASSERT_EQ(discuss_store.SetDiscussFriendList({{1, {{1, 2}}}}), 1);
  ASSERT_EQ(enterprise_store.SetEnterpriseInfo(Company(1, "old")), 1);
  ASSERT_EQ(enterprise_store.SetEnterpriseDeptInfo({Dept(1, 1, "old")}), 1);
  ASSERT_EQ(enterprise_store.SetEnterpriseMembersInfo({Member(1, 1, "old")}), 1);
  // Each case names the table it checks and the write that must fail on it.
  struct Case {
    const char* table;
    std::function<int()> write;
    bool refuse;  // else the write breaks the table's key by itself
  };
  // Case by case, the writes with refuse set are blocked by a refusal installed on their table,
  // and the others send two rows sharing a key.
  const Case cases[] = {
      {"ov_group_basic_information", [&] { return group_store.SetGroupBasicInfo({{2, Group(2, "new")}}); }, true},
      {"ov_group_friend_list",
       [&] { return group_store.SetGroupFriendList({{2, {{2, 3, "a"}, {2, 3, "b"}}}}); }, false},
      {"ov_discuss_basic_information",
       [&] { return discuss_store.SetDiscussBasicInfo({{2, Discussion(2, "n")}}); }, true},
      {"ov_discuss_friend_list", [&] { return discuss_store.SetDiscussFriendList({{2, {{2, 3}, {2, 3}}}}); }, false},
      {"ov_enterprise_info", [&] { return enterprise_store.SetEnterpriseInfo(Company(2, "new")); }, true},
      {"ov_enterprise_dept_info",
       [&] { return enterprise_store.SetEnterpriseDeptInfo({Dept(2, 2, "a"), Dept(2, 2, "b")}); }, false},
      {"ov_enterprise_members_info",
       [&] { return enterprise_store.SetEnterpriseMembersInfo({Member(2, 2, "a"), Member(2, 2, "b")}); }, false},
  };
  // The capture starts before the loop, so it holds every failure's log line.
  test_support::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // The refusal is installed just before its own write, so earlier cases run without it.
    if (c.refuse) store_test::RefuseInserts(store->GetUserDbPath(), c.table);
    EXPECT_EQ(c.write(), 0);
    // One row means the old contents survived the failed replacement.
    EXPECT_EQ(Scalar(store->GetUserDbPath(), (std::string("select count(*) from ") + c.table + ";").c_str()), 1);
  }
  // The last case's duplicate member key is reported as a constraint failure.
  EXPECT_TRUE(log.Contains("OrvaneSqlite::SetEnterpriseMembersInfo: SQLITE_CONSTRAINT")) << log.Text();
}

// Every notice carries the same company and sender, so only time and text differ.
BroadcastNoticeRecord Notice(std::int64_t send_time, const std::string& text) {
  BroadcastNoticeRecord n;
  n.set_send_time(send_time);
  n.set_company_id(kBig);
  n.set_sender_id(kBig + 1);
  n.set_notice_time(123);
  n.set_notice_msg(text);
  return n;
}

TEST(StoreBroadcasts, SentAndReceivedNoticesNewestFirst) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  OrvaneEnterpriseStore enterprise_store(*store);
  SentBroadcastRecord sent{Notice(100, "to many"), {}};
  // Each id has eleven digits, so the joined list needs 12 bytes per id less one trailing comma:
  // 300 × 12 − 1 = 3599.
  for (std::uint64_t i = 0; i < 300; ++i) sent.receivers.push_back(10000000000ULL + i);  // eleven digits
  std::uint32_t id = 77;
  EXPECT_EQ(enterprise_store.SaveEnterpriseBroadCast(sent, &id), 1);
  // The preset 77 is overwritten with the new row's id, 1.
  EXPECT_EQ(id, 1u);
  SentBroadcastRecord one{Notice(300, std::string(512, 'x')), {1001}};
  EXPECT_EQ(enterprise_store.SaveEnterpriseBroadCast(one, &id), 1);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(enterprise_store.InsertEnterpriseBroadCast(Notice(200, "older"), &id), 1);
  EXPECT_EQ(enterprise_store.InsertEnterpriseBroadCast(Notice(400, "newer"), &id), 1);
  // Sent and received notices share one id sequence, so the two received ones take 3 and 4.
  EXPECT_EQ(id, 4u);
  // Received notices are stored with flag 1 and no receiver columns; the two sent ones have them.
  EXPECT_EQ(Scalar(store->GetUserDbPath(),
                   "select count(*) from ov_enterprsie_broadcast_notice where flag=1 and recv_num is null "
                   "and recv_id_list is null;"),
            2);

  std::vector<SentBroadcastBlock> blocks;
  EXPECT_EQ(enterprise_store.GetSendEnterprsieBroadCast(blocks), 1);
  ASSERT_EQ(blocks.size(), 2u);
  // Sent notices come newest first: time 300 before time 100.
  EXPECT_EQ(blocks[0].recv_id_list, "1001");
  EXPECT_EQ(blocks[0].notice.notice_msg(), std::string(512, 'x'));
  EXPECT_EQ(blocks[0].notice.notice_id(), 2u);
  EXPECT_EQ(blocks[1].recv_id_list, ReceiverListText(sent.receivers));
  // All 300 ids are kept in full, with nothing cut.
  EXPECT_EQ(blocks[1].recv_id_list.size(), 300u * 12 - 1);
  EXPECT_EQ(blocks[1].notice.company_id(), kBig);
  EXPECT_EQ(blocks[1].notice.notice_time(), 0u);  // not the store's to keep

  std::vector<BroadcastNoticeRecord> received;
  EXPECT_EQ(enterprise_store.GetEnterpriseBroadCast(received), 1);
  ASSERT_EQ(received.size(), 2u);
  // Received notices also come newest first, so time 400 precedes time 200.
  EXPECT_EQ(received[0].notice_msg(), "newer");
  EXPECT_EQ(received[0].sender_id(), kBig + 1);
  EXPECT_EQ(received[1].send_time(), 200);

  // Deleting id 3 removes one row; deleting absent id 99 still returns 1.
  EXPECT_EQ(enterprise_store.DeleteEnterpriseBroadCast(3), 1);
  EXPECT_EQ(enterprise_store.DeleteEnterpriseBroadCast(99), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_enterprsie_broadcast_notice;"), 3);
  EXPECT_EQ(enterprise_store.DelEnterpriseAllBroadCast(), 1);
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_enterprsie_broadcast_notice;"), 0);
}

TEST(StoreBroadcasts, AFailedInsertLeavesTheCallersId) {
  test_support::TempDir dir;
  // The store is made but never opened, so every call on it fails.
  auto closed = store_test::MakeStore(dir.path(), 9);  // never initialized
  std::uint32_t id = 77;
  test_support::LogCapture log;
  EXPECT_EQ(OrvaneEnterpriseStore(*closed).InsertEnterpriseBroadCast(Notice(1, "x"), &id), 0);
  EXPECT_EQ(OrvaneEnterpriseStore(*closed).SaveEnterpriseBroadCast({Notice(1, "x"), {1}}, &id), 0);
  // Neither failed insert wrote to the caller's id.
  EXPECT_EQ(id, 77u);
  std::vector<BroadcastNoticeRecord> received;
  EXPECT_EQ(OrvaneEnterpriseStore(*closed).GetEnterpriseBroadCast(received), 0);
  EXPECT_TRUE(log.Contains("OrvaneSqlite::InsertEnterpriseBroadCast: CPPSQLITE_ERROR[1000]: Database not open"))
      << log.Text();
}

}  // namespace
