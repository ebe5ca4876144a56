// The group, enterprise and discussion services' lists through the bulk save and load,
// and their writes through the store's adapters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/store/OrvaneDiscussStore.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/cached_lists.h"
#include "tests/app/services/FakeServiceHost.h"
#include "tests/app/services/OrgServiceFixture.h"
#include "tests/app/store/StoreTestSupport.h"

namespace {

using service_test::FakeServiceHost;
using store_test::OpenStore;
using store_test::Scalar;

constexpr std::uint64_t kWideId = 4294967301ULL;

GroupInfoRecord ListedGroup(std::uint64_t id, const std::string& name) {
  GroupInfoRecord g;
  g.set_group_id(id);
  g.set_group_name(name);
  g.set_create_user_id(kWideId);
  return g;
}

DiscussInfoRecord ListedDiscussion(std::uint64_t id, const std::string& topic) {
  DiscussInfoRecord d;
  d.set_discuss_id(id);
  d.set_discuss_topic(topic);
  return d;
}

TEST(StoreServiceLists, SaveThenLoadRoundTripsTheOrganisationLists) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path(), 9);
  OrvaneEnterpriseStore enterprise_store(*store);
  FakeServiceHost host;
  GroupService groups(nullptr, nullptr, &host, nullptr, nullptr);
  EnterpriseService enterprise(nullptr, nullptr, &host, nullptr, nullptr);
  DiscussService discussions(nullptr, nullptr, &host, nullptr, nullptr);
  groups.LoadCachedInfos({{kWideId, ListedGroup(kWideId, "Big")}, {2, ListedGroup(2, "Two")}});
  groups.LoadCachedMembers({{kWideId, {{kWideId, 7, "seven"}, {kWideId, 8, ""}}}});
  discussions.LoadCachedInfos({{3, ListedDiscussion(3, "topic")}});
  discussions.LoadCachedMembers({{3, {{3, 7}, {3, kWideId}}}});
  EnterpriseInfoRecord company;
  company.set_company_id(kWideId);
  company.set_company_name("Company");
  EnterpriseDeptRecord dept;
  dept.set_company_id(kWideId);
  dept.set_dept_id(11);
  dept.set_dept_name("Sales");
  EnterpriseMemberRecord member;
  member.set_company_id(kWideId);
  member.set_dept_id(11);
  member.set_user_id(7);
  enterprise.LoadCachedLists(company, {dept}, {member}, {});
  enterprise.LoadLastLoginAnswer({kWideId, 4, 5, 6});

  const CachedListHolders saved{.group = &groups, .enterprise = &enterprise, .discuss = &discussions};
  EXPECT_EQ(SaveCachedLists(*store, saved), 1);
  const std::string path = store->GetUserDbPath();
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_group_basic_information;"), 2);  // each group alone too
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_discuss_basic_information;"), 1);
  ASSERT_EQ(enterprise_store.ModifyEnterpriseMsgFilter(11, 1), 1);

  FakeServiceHost host2;
  GroupService groups2(nullptr, nullptr, &host2, nullptr, nullptr);
  EnterpriseService enterprise2(nullptr, nullptr, &host2, nullptr, nullptr);
  DiscussService discussions2(nullptr, nullptr, &host2, nullptr, nullptr);
  const CachedListHolders loaded{.group = &groups2, .enterprise = &enterprise2, .discuss = &discussions2};
  EXPECT_EQ(LoadVersions(*store, loaded), 1);
  EXPECT_EQ(LoadCachedLists(*store, loaded), 1);
  EXPECT_EQ(groups2.Infos(), groups.Infos());
  EXPECT_EQ(groups2.Members().at(kWideId).size(), 2u);
  EXPECT_EQ(groups2.Members().at(kWideId)[0].note_name, "seven");
  EXPECT_EQ(discussions2.Infos(), discussions.Infos());
  EXPECT_EQ(discussions2.Members(), discussions.Members());
  EXPECT_EQ(enterprise2.OwnRecord(), company);
  EXPECT_EQ(enterprise2.Departments(), std::vector<EnterpriseDeptRecord>{dept});
  EXPECT_EQ(enterprise2.MembersList(), std::vector<EnterpriseMemberRecord>{member});
  EXPECT_EQ(enterprise2.ReceiveDepartments(), std::vector<std::uint64_t>{11});
  const EnterpriseLoginAnswer stamps = enterprise2.LastLoginAnswer();
  EXPECT_EQ(stamps.company_id, kWideId);
  EXPECT_EQ(stamps.info_stamp * 100 + stamps.dept_stamp * 10 + stamps.member_stamp, 456u);
}

// The versions saved for groups are the ones the group server handed out at login.
class StoreGroupVersions : public service_test::OrgServiceTest {
 protected:
  void SetUp() override {
    Start({3, 4018020, 5039, [](std::uint32_t n) { return test_support::PacketBytes().U32(n).Take(); }},
          [this] { return std::make_unique<GroupService>(main_link.get(), link.get(), &host, &store, &signals); });
  }
};

TEST_F(StoreGroupVersions, TheLoginsStampsAreSaved) {
  test_support::TempDir dir;
  auto sqlite = OpenStore(dir.path(), 9);
  OrvaneGroupStore group_store(*sqlite);
  auto& groups = static_cast<GroupService&>(*frame);
  test_support::PacketBytes answer;
  answer.U32(2);
  answer.Raw(BuildGroupListEntry({kWideId, "", 0, 21, 22}));
  answer.Raw(BuildGroupListEntry({5, "", 0, 31, 32}));
  ASSERT_EQ(groups.Login(), 1);
  Deliver(4001020, answer.Take());
  EXPECT_EQ(SaveCachedLists(*sqlite, {.group = &groups}), 1);
  GroupVersionList versions;
  ASSERT_EQ(group_store.GetGroupVersion(versions), 1);
  ASSERT_EQ(versions.size(), 2u);  // ascending ids, whatever order the server gave
  EXPECT_EQ(versions[0].group_id, 5);
  EXPECT_EQ(versions[0].groupMemberVersion, 32);
  EXPECT_EQ(versions[1].group_id, static_cast<std::int64_t>(kWideId));
  EXPECT_EQ(versions[1].groupInfoVersion, 21);
}

TEST(StoreServiceLists, TheAdaptersWriteThroughToTheStore) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path(), 9);
  OrvaneGroupStore group_store(*store);
  OrvaneDiscussStore discuss_store(*store);
  OrvaneEnterpriseStore enterprise_store(*store);
  group_store.InsertGroupBasicInfo(ListedGroup(kWideId, "Big"));
  discuss_store.InsertDiscussBasicInfo(ListedDiscussion(3, "topic"));
  EnterpriseInfoRecord company;
  company.set_company_id(kWideId);
  enterprise_store.InsertEnterpriseBasicInfo(company);
  BroadcastNoticeRecord notice;
  notice.set_notice_msg("hello");
  std::uint32_t id = 0;
  EXPECT_EQ(enterprise_store.InsertEnterpriseBroadCast(notice, &id), 1);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(enterprise_store.SaveEnterpriseBroadCast({notice, {1, 2}}, &id), 1);
  EXPECT_EQ(id, 2u);
  ASSERT_EQ(OrvaneEnterpriseStore(*store).ModifyEnterpriseMsgFilter(4, 1), 1);
  EXPECT_EQ(enterprise_store.DeleteEnterpriseMsgFilter(), 1);
  const std::string path = store->GetUserDbPath();
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_group_basic_information where group_id=4294967301;"), 1);
  EXPECT_EQ(Scalar(path, "select count(*) from ov_user_discuss_basic_information;"), 1);
  EXPECT_EQ(Scalar(path, "select count(*) from ov_enterprise_list_info where company_id=4294967301;"), 1);
  EXPECT_EQ(Scalar(path, "select count(*) from ov_recv_msg_dept;"), 0);
  EXPECT_EQ(enterprise_store.DelEnterpriseAllBroadCast(), 1);
  EXPECT_EQ(Scalar(path, "select count(*) from ov_enterprsie_broadcast_notice;"), 0);
}

}  // namespace
