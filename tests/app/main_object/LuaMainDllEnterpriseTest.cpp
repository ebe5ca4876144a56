// Enterprise methods through Lua.
#include <gtest/gtest.h>

#include <set>

#include "tests/app/main_object/MethodFamilyFixture.h"

namespace main_object_test {
namespace {

// Runs the enterprise methods of the main object through Lua against caches filled by
// LoadEnterprise, comparing each call's printed result and sent packet codes. kOwnRecord is the
// expected printing of the user's own enterprise record. Other tests decode request packets and
// run the shared join-flow check. The last test edits a copy of the own record and loads it back
// through LoadCachedLists, to show that the creator and manager checks follow it.
class LuaMainDllEnterprise : public MethodFamilyTest {
 protected:
  LuaMainDllEnterprise() { LoadEnterprise(); }
};

// Fields print in key order. manager_3 and manager_4 are empty slots, which the manager test later
// fills.
constexpr const char* kOwnRecord =
    "{addr=addr apptype=app createid=90 currentTime=2222 default_size=50 description=desc fax=fax hallDeptId=600 "
    "id=500 industry=3 logo=/logo.png manager_1=91 manager_2=92 manager_3=0 manager_4=0 maxSize=200 memCount=4 "
    "name=Acme payTime=1111 tel=tel topDeptId=601 url=url}";

TEST_F(LuaMainDllEnterprise, EveryMethodAgainstFilledCaches) {
  // Searching the own id 500 gives the same enterprise in another shape: it has createtime, and
  // lacks payTime, currentTime, default_size, maxSize and memCount. 700 comes from another cache,
  // with empty texts, zeros and a logo of 0, and 701 is unknown. A string in place of
  // ReqSendEnterNotice's receiver table sends nothing. ReqUpdataEnterpriseLogo sends the same code
  // as a full info update.
  CheckRows({
      {"main:CppToLuaEnterprise()", kOwnRecord, {}},
      {"main:CppToLuaSearchEnterprise(500)",
       "{addr=addr apptype=app createid=90 createtime=1234 description=desc fax=fax hallDeptId=600 id=500 industry=3 "
       "logo=/logo.png manager_1=91 manager_2=92 manager_3=0 manager_4=0 name=Acme tel=tel topDeptId=601 url=url}",
       {}},
      {"main:CppToLuaSearchEnterprise(700)",
       "{addr= apptype= createid=70 createtime=0 description= fax= hallDeptId=0 id=700 industry=0 logo=0 manager_1=0 "
       "manager_2=0 manager_3=0 manager_4=0 name=Other tel= topDeptId=0 url=}",
       {}},
      {"main:CppToLuaSearchEnterprise(701)", "none", {}},
      {"main:JudgeIsMyCompany(500)", "true", {}},
      {"main:JudgeIsMyCompany(700)", "false", {}},
      {"main:JudgeMeIsEnterpriseCreater()", "0", {}},
      {"main:CppToLuaEnterManager()", "{91 92 0 0}", {}},
      {"main:CppToLuaEnterpriseID()", "500", {}},
      {"main:JudgeEnterManagerIsOverflow()", "false", {}},
      {"main:JudgeIsEnterSuperManager()", "false", {}},
      {"main:CppToLuaEnterpriseMemCount()", "4", {}},
      {"main:ReqCreateEnterpriseGroup('Co', 'tel', 3, 'addr', 'desc')", "none", {"E5005010"}},
      {"main:ReqUpdataEnterpriseInfo('n', 't', 'f', 'a', 'd', 'u', 'l', 3)", "none", {"E5007010"}},
      {"main:ReqRemoveEnterpriseGroup()", "none", {"E5008010"}},
      {"main:ReqInquiryEnterpriseInfo(700)", "none", {"E5002010"}},
      {"main:SendEnterpriseNotice(1, 2, 3, 4, 'x')", "none", {}},
      {"main:ReqVerifyIsExistEnterprise(700)", "none", {"E5019010"}},
      {"main:ReqSendEnterNotice('hello', {20, 93})", "none", {"E5022010"}},
      {"main:ReqSendEnterNotice('hello', '20')", "none", {}},
      {"main:ReqUpdataEnterRank(20, 1)", "none", {"E5007030"}},
      {"main:ReqUpdataEnterpriseLogo('/new.png')", "none", {"E5007010"}},
      {"main:EnterpriseFuzzySearch('ac', 1)", "none", {"E5024010"}},
      {"main:ReqEnterprisePayInfo()", "none", {"E5026010"}},
      {"main:ApplyJoinEnterprise(700, 'hi')", "none", {"E5014010"}},
      {"main:ApplyAgreeEnterprise(500, 50, 'ok')", "none", {"E5014010"}},
      {"main:ApplyRefuseEnterprise(500, 50, 'no')", "none", {"E5014010"}},
      {"main:InviteJoinEnterprise(500, 50, 'come')", "none", {"E5014010"}},
      {"main:InviteAgreeEnterprise(700, 70, 'ok')", "none", {"E5014010"}},
      {"main:InviteRefuseEnterprise(700, 70, 'no')", "none", {"E5014010"}},
      {"main:ReqUserEnterprsieInfo(20)", "none", {"E5021010"}},
      {"main:AddEnterprise()", "none", {}},
  });
}

TEST_F(LuaMainDllEnterprise, MembershipFlowsNameTheJoiningUserAndTheOtherParty) {
  // The six names go to the fixture's shared join-flow check, which the group tests use as well.
  CheckJoinFlows({"ApplyJoinEnterprise", "ApplyAgreeEnterprise", "ApplyRefuseEnterprise", "InviteJoinEnterprise",
                  "InviteAgreeEnterprise", "InviteRefuseEnterprise"});
}

TEST_F(LuaMainDllEnterprise, RequestsCarryTheScriptsValues) {
  const Outcome create = Call("main:ReqCreateEnterpriseGroup('Co', 'tel', 3, 'addr', 'desc')");
  ASSERT_EQ(create.packets.size(), 1u);
  // The text fields lie back to back: 28 + 60 = 88, 88 + 60 = 148, 148 + 150 = 298 and 298 + 300 =
  // 598, where the industry number follows.
  EXPECT_EQ(create.packets[0].TextAt(28, 60), "Co");
  EXPECT_EQ(create.packets[0].TextAt(88, 60), "tel");
  EXPECT_EQ(create.packets[0].TextAt(148, 150), "addr");
  EXPECT_EQ(create.packets[0].TextAt(298, 300), "desc");
  EXPECT_EQ(create.packets[0].U32At(598), 3u);

  const Outcome notice = Call("main:ReqSendEnterNotice('hello', {20, 93})");
  ASSERT_EQ(notice.packets.size(), 1u);
  EXPECT_EQ(notice.packets[0].U32At(556), 2u);
  // The receivers may come in either order, so they are compared as a set.
  std::set<std::uint64_t> receivers{notice.packets[0].U64At(560), notice.packets[0].U64At(568)};
  EXPECT_EQ(receivers, (std::set<std::uint64_t>{20, 93}));
}

TEST_F(LuaMainDllEnterprise, CreatorAndManagerChecksFollowTheOwnRecord) {
  // own is a copy, so each edit takes effect only once it is loaded back with LoadCachedLists.
  EnterpriseInfoRecord own = enterprise().OwnRecord();
  // Slots count from zero here, so 2 and 3 fill the two empty slots of {91 92 0 0}. The user
  // becomes a manager, and all four slots are taken.
  own.set_manager(2, kMe);
  own.set_manager(3, 5);
  enterprise().LoadCachedLists(own, enterprise().Departments(), enterprise().MembersList(), {});
  EXPECT_EQ(Call("main:JudgeIsEnterSuperManager()").result, "true");
  EXPECT_EQ(Call("main:JudgeEnterManagerIsOverflow()").result, "true");
  own.set_create_user_id(kMe);
  own.set_company_logo("a.png");  // five bytes: a path
  enterprise().LoadCachedLists(own, enterprise().Departments(), enterprise().MembersList(), {});
  // The creator check answers with the number 1 or 0, not with a boolean.
  EXPECT_EQ(Call("main:JudgeMeIsEnterpriseCreater()").result, "1");
  EXPECT_EQ(Call("main:CppToLuaSearchEnterprise(500).logo").result, "a.png");
  own.set_company_logo("a.pn");
  own.set_company_id(0);
  enterprise().LoadCachedLists(own, {}, {}, {});
  EXPECT_EQ(Call("main:CppToLuaEnterprise()").result, "none") << "a user without an enterprise";
}

}  // namespace
}  // namespace main_object_test
