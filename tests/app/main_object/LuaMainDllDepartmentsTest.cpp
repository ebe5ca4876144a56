// Department and enterprise member methods through Lua.
#include <gtest/gtest.h>

#include "tests/app/main_object/MethodFamilyFixture.h"

namespace main_object_test {
namespace {

class LuaMainDllDepartments : public MethodFamilyTest {
 protected:
  // Every test here starts from the department and member caches that LoadEnterprise fills.
  LuaMainDllDepartments() { LoadEnterprise(); }
};

// Each row gives a Lua expression, its expected printed result, and the requests the call must
// send, empty when it sends none. Rows share state and run in order: EnterpriseMsgManager(603, 1)
// and (603, 0) change what the following JudgeRevDeptMsg(603) returns. Departments 604 and 605
// name each other as parent, so CppToLuaAllDeptMember(604) must return {} even with that loop
// present. The id 699 is in no cache: lookups give none, -1 or {}, and ReqUpdataDepartmentInfo and
// DeptUpdataAnnounce on it send no request.
TEST_F(LuaMainDllDepartments, EveryMethodAgainstFilledCaches) {
  CheckRows({
      {"main:CppToLuaDeptList()",
       "{{announcement= id=601 level=0 name=Top parentid=0 tel=} {announcement= id=600 level=0 name=Hall parentid=601 tel=} "
       "{announcement=old news id=602 level=2 name=Sales parentid=601 tel=555} "
       "{announcement= id=603 level=0 name=East parentid=602 tel=} {announcement= id=604 level=0 name=Loop A parentid=605 tel=} "
       "{announcement= id=605 level=0 name=Loop B parentid=604 tel=}}",
       {}},
      {"main:CppToLuaLowerDeptList(601)", "{{id=600 name=Hall tel=} {id=602 name=Sales tel=555}}", {}},
      {"main:CppToLuaLowerDeptList(603)", "{}", {}},
      {"main:CppToLuaDept(601)", "{announcement= id=601 level=0 manager1=0 manager2=0 name=Acme parentid=0 tel=}", {}},
      {"main:CppToLuaDept(600).name", "Hall", {}},
      {"main:CppToLuaDept(602)",
       "{announcement=old news id=602 level=2 manager1=93 manager2=94 name=Sales parentid=601 tel=555}", {}},
      {"main:CppToLuaDept(699)", "none", {}},
      {"main:CppToLuaEnterMembersID()", "{20 93 10001 95}", {}},
      {"main:CppToLuaEnterMemList()",
       "{{deptid=602 id=20 mail=mail note=Li post=post tel=mob} {deptid=602 id=93 mail=mail note=Zed post=post tel=mob} "
       "{deptid=603 id=10001 mail=mail note=Me post=post tel=mob} {deptid=600 id=95 mail=mail note=Hal post=post tel=mob}}",
       {}},
      {"main:CppToLuaDeptMemList(602)",
       "{{deptid=602 id=20 mail=mail name=Li post=post tel=mob} {deptid=602 id=93 mail=mail name=Zed post=post tel=mob}}", {}},
      {"main:CppToLuaDeptMemList(699)", "{}", {}},
      {"main:CppToLuaEnterMem(93)", "{companyid=500 deptid=602 id=93 mail=mail name=Zed post=post tel=mob}", {}},
      {"main:CppToLuaEnterMem(77)", "none", {}},
      {"main:CppToLuaUserEnterCard(20)", "none", {}},
      {"main:JudgeUserIsOneEnterprise(20)", "true", {}},
      {"main:JudgeUserIsOneEnterprise(77)", "false", {}},
      {"main:JudgeIsExitChildDept(602)", "true", {}},
      {"main:JudgeIsExitChildDept(603)", "false", {}},
      {"main:CppToLuaDeptMemCount(602)", "true", {}},
      {"main:CppToLuaDeptMemCount(601)", "false", {}},
      {"main:CppToLuaAllDeptMember(601)", "{95 20 93}", {}},
      {"main:CppToLuaAllDeptMember(604)", "{}", {}},
      {"main:FindUserDeptId(20)", "602", {}},
      {"main:FindUserDeptId(77)", "-1", {}},
      {"main:FindMyDeptId()", "603", {}},
      {"main:GetEnterMemPowerInDept(602, 90)", "0", {}},
      {"main:GetEnterMemPowerInDept(602, 91)", "1", {}},
      {"main:GetEnterMemPowerInDept(602, 95)", "100", {}},
      {"main:GetEnterMemPowerInDept(602, 93)", "2", {}},
      {"main:GetEnterMemPowerInDept(602, 20)", "99", {}},
      {"main:JudgeIsDeptManager(602, 93)", "1", {}},
      {"main:JudgeIsDeptManager(602, 20)", "0", {}},
      {"main:JudgeDeptManagerIsOverflow(602)", "true", {}},
      {"main:JudgeDeptManagerIsOverflow(603)", "false", {}},
      {"main:JudgeRevDeptMsg(602)", "1", {}},
      {"main:EnterpriseMsgManager(603, 1)", "none", {}},
      {"main:JudgeRevDeptMsg(603)", "1", {}},
      {"main:EnterpriseMsgManager(603, 0)", "none", {}},
      {"main:JudgeRevDeptMsg(603)", "0", {}},
      {"main:ExistsDeptName(601, 'Sales')", "true", {}},
      {"main:ExistsDeptName(601, 'East')", "false", {}},
      {"main:ExistsDeptName(603, 'East')", "true", {}},
      {"main:ReqMemberMoveDept(603, 20)", "none", {"E5018010"}},
      {"main:ReqMoveMemToHall(20)", "none", {"E5018010"}},
      {"main:ReqCreateDepartment(602, 'New', '1')", "none", {"E5006010"}},
      {"main:ReqUpdataDepartmentInfo(602, 9, 'N', 'T', 'A')", "none", {"E5009010"}},
      {"main:ReqUpdataDepartmentInfo(699, 9, 'N', 'T', 'A')", "none", {}},
      {"main:ReqRemoveDepartment(603)", "none", {"E5010010"}},
      {"main:ReqUpdataCompetenceDept(602, 20, 1)", "none", {"E5017010"}},
      {"main:DeptUpdataAnnounce(602, 'news')", "none", {"E5009010"}},
      {"main:DeptUpdataAnnounce(699, 'news')", "none", {}},
      {"main:RemoveEnterpriseMember(20)", "none", {"E5015010"}},
      {"main:ReqLeaveEnterprise()", "none", {"E5015010"}},
      {"main:ReqUpdataMemberInfo(20, 'p', 'm', 'mob', 'nm')", "none", {"E5016010"}},
  });
}

TEST_F(LuaMainDllDepartments, RequestsCarryCachedAndGivenValues) {
  // The announcement packet takes the company id 500, the parent 601, the name Sales and the tel
  // 555 from the cache for 602. Only the text comes from the call: 8-byte ids at 20, 28 and 36,
  // then fields of 45, 30 and 300 bytes at 44, 89 and 119.
  const Outcome announce = Call("main:DeptUpdataAnnounce(602, 'news')");
  ASSERT_EQ(announce.packets.size(), 1u);
  const test_support::ServicePacket& a = announce.packets[0];
  EXPECT_EQ(a.U64At(20), 500u);
  EXPECT_EQ(a.U64At(28), 602u);
  EXPECT_EQ(a.U64At(36), 601u);
  EXPECT_EQ(a.TextAt(44, 45), "Sales");
  EXPECT_EQ(a.TextAt(89, 30), "555");
  EXPECT_EQ(a.TextAt(119, 300), "news");

  // Fields run post (45 bytes at 44), mail (40 at 89), name (45 at 129) and tel (30 at 174), so
  // the fourth argument is written before the third.
  const Outcome member = Call("main:ReqUpdataMemberInfo(20, 'one', 'two', 'three', 'four')");
  ASSERT_EQ(member.packets.size(), 1u);
  const test_support::ServicePacket& m = member.packets[0];
  EXPECT_EQ(m.U64At(36), 20u);
  EXPECT_EQ(m.TextAt(44, 45), "one");
  EXPECT_EQ(m.TextAt(89, 40), "two");
  EXPECT_EQ(m.TextAt(129, 45), "four") << "the last two texts change places";
  EXPECT_EQ(m.TextAt(174, 30), "three");

  // The member's current department, 602, comes from the cache; the destination is the hall
  // department, 600.
  const Outcome hall = Call("main:ReqMoveMemToHall(20)");
  ASSERT_EQ(hall.packets.size(), 1u);
  EXPECT_EQ(hall.packets[0].U64At(28), 602u);
  EXPECT_EQ(hall.packets[0].U64At(36), 600u) << "the hall department";
  EXPECT_EQ(hall.packets[0].U64At(44), 20u);
}

TEST_F(LuaMainDllDepartments, ACompanyCardOnceItArrived) {
  // The card holds company, department, member and a zero id of 8 bytes each, then fixed-width
  // texts: company, department, post, mail, tel and name.
  test_support::PacketBytes card;
  card.U64(500).U64(602).U64(20).U64(0).Text("Acme", 60).Text("Sales", 45);
  card.Text("boss", 45).Text("m@x", 40).Text("123", 30).Text("Li Two", 45);
  // Before this dispatch the card row above gave none for 20; the card now answers for 20 only, so
  // 93 stays none.
  Dispatch(enterprise(), 5023020, card.Take());
  EXPECT_EQ(Call("main:CppToLuaUserEnterCard(20)").result,
            "{companyid=500 companyname=Acme deptid=602 deptname=Sales id=20 mail=m@x name=Li Two post=boss tel=123}");
  EXPECT_EQ(Call("main:CppToLuaUserEnterCard(93)").result, "none");
}

}  // namespace
}  // namespace main_object_test
