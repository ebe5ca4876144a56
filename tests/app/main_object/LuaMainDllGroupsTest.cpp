// Group methods through Lua.
#include <gtest/gtest.h>

#include "tests/app/main_object/MethodFamilyFixture.h"

namespace main_object_test {
namespace {

// Runs the group methods of the main object through Lua against caches filled by LoadGroups,
// checking printed results and sent packet codes. The join-flow test hands the six group method
// names to the fixture's shared check. The info-update test decodes two packets to show that each
// update sends the whole group record: fields the script does not give are taken from the cached
// group.
class LuaMainDllGroups : public MethodFamilyTest {
 protected:
  LuaMainDllGroups() { LoadGroups(); }
};

TEST_F(LuaMainDllGroups, EveryMethodAgainstFilledCaches) {
  // Group 9 is known only by lookup, so it has no createtime, is not the user's group, and gets no
  // info or announcement update. An unknown group gives nil for member ids but an empty table for
  // its member list. Rank 99 comes back when no rank is found: group 10 is unknown, and group 8
  // lists no members. CppToLuaGroupMem calls the note notename, where the member list calls it
  // note.
  CheckRows({
      {"main:CppToLuaGroupList()",
       "{{avatar=2 createid=10001 description=desc id=7 industry=4 name=G7 notice=old} "
       "{avatar=2 createid=20 description=desc id=8 industry=4 name=G8 notice=old}}",
       {}},
      {"main:CppToLuaGroup(7)",
       "{avatar=2 createid=10001 createtime=1000 description=desc id=7 industry=4 name=G7 notice=old}", {}},
      {"main:CppToLuaGroup(9)", "{avatar=2 createid=33 description=desc id=9 industry=4 name=G9 notice=old}", {}},
      {"main:CppToLuaGroup(10)", "none", {}},
      {"main:CppToLuaGroupMembersID(7)", "{20 21}", {}},
      {"main:CppToLuaGroupMembersID(8)", "{}", {}},
      {"main:CppToLuaGroupMembersID(10)", "nil", {}},
      {"main:CppToLuaGroupMemList(7)", "{{id=20 note=n20} {id=21 note=}}", {}},
      {"main:CppToLuaGroupMemList(10)", "{}", {}},
      {"main:CppToLuaGroupMem(7, 20)", "{id=20 notename=n20}", {}},
      {"main:CppToLuaGroupMem(7, 22)", "none", {}},
      {"main:CppToLuaGroupNote(7)", "mine", {}},
      {"main:CppToLuaGroupNote(10)", "none", {}},
      {"main:CppToLuaMyGroupInfo(8)", "{ismask=1 note=}", {}},
      {"main:CppToLuaMyGroupInfo(10)", "none", {}},
      {"main:IsMaskGroupMsg(8)", "true", {}},
      {"main:IsMaskGroupMsg(7)", "false", {}},
      {"main:JudgeIsMyGroup(7)", "true", {}},
      {"main:JudgeIsMyGroup(9)", "false", {}},
      {"main:GetGroupMyRank(7)", "0", {}},
      {"main:GetGroupMyRank(8)", "99", {}},
      {"main:GetGroupMemRank(7, 20)", "1", {}},
      {"main:GetGroupMemRank(8, 20)", "0", {}},
      {"main:GetGroupMemRank(10, 20)", "99", {}},
      {"main:GroupManagerNumIsOverflow(8)", "true", {}},
      {"main:GroupManagerNumIsOverflow(7)", "false", {}},
      {"main:CppToLuaGroupCount()", "2", {}},
      {"main:JudgeMeIsGroupCreater(7)", "true", {}},
      {"main:JudgeMeIsGroupCreater(8)", "false", {}},
      {"main:ReqLeaveGroup(7)", "none", {"G4010010"}},
      {"main:UpdataGroupManagerInfo(7, 21, 1)", "none", {"G4013010"}},
      {"main:CreateGroup('New', 1, 'intro', 2)", "none", {"G4005010"}},
      {"main:GroupFuzzySearch('g', 1)", "none", {"G4018010"}},
      {"main:RemoveGroupMember(7, 21)", "none", {"G4010010"}},
      {"main:RemoveGroup(7)", "none", {"G4006010"}},
      {"main:FindGroup(9)", "none", {"G4003010"}},
      {"main:ReqUpdataGroupInfo(7, 3, 'N', 'D', 5)", "none", {"G4007010"}},
      {"main:ReqUpdataGroupInfo(9, 3, 'N', 'D', 5)", "none", {}},
      {"main:GroupUpdataAnnouncement(7, 'new')", "none", {"G4007010"}},
      {"main:GroupUpdataAnnouncement(9, 'new')", "none", {}},
      {"main:ModifyGroupNote(7, 'n')", "none", {"G4008010"}},
      {"main:GroupMaskMsg(7, 1)", "none", {"G4008010"}},
      {"main:ApplyJoinGroup(9, 'hi')", "none", {"G4009010"}},
      {"main:ApplyAgreeGroup(7, 50, 'ok')", "none", {"G4009010"}},
      {"main:ApplyRefuseGroup(7, 50, 'no')", "none", {"G4009010"}},
      {"main:InviteJoinGroup(7, 50, 'come')", "none", {"G4009010"}},
      {"main:InviteAgreeGroup(9, 33, 'ok')", "none", {"G4009010"}},
      {"main:InviteRefuseGroup(9, 33, 'no')", "none", {"G4009010"}},
  });
}

TEST_F(LuaMainDllGroups, JoinFlowsNameTheJoiningUserAndTheOtherParty) {
  // These are the same six flows as the enterprise family, named for groups.
  CheckJoinFlows({"ApplyJoinGroup", "ApplyAgreeGroup", "ApplyRefuseGroup", "InviteJoinGroup", "InviteAgreeGroup",
                  "InviteRefuseGroup"});
}

TEST_F(LuaMainDllGroups, InfoUpdatesKeepWhatTheScriptDoesNotGive) {
  const Outcome info = Call("main:ReqUpdataGroupInfo(7, 3, 'N', 'D', 5)");
  ASSERT_EQ(info.packets.size(), 1u);
  // The last argument, 5, goes to offset 28, and the second argument, 3, goes to 77, just after
  // the 45-byte name that starts at 32.
  EXPECT_EQ(info.packets[0].U32At(28), 5u);
  EXPECT_EQ(info.packets[0].TextAt(32, 45), "N");
  EXPECT_EQ(info.packets[0].U32At(77), 3u);
  EXPECT_EQ(info.packets[0].TextAt(341, 300), "D");
  EXPECT_EQ(info.packets[0].TextAt(641, 300), "old") << "the cached announcement";
  const Outcome notice = Call("main:GroupUpdataAnnouncement(7, 'new')");
  ASSERT_EQ(notice.packets.size(), 1u);
  // Only the text at 641 comes from the script here. Industry 4 at 28, the name G7, avatar 2 at 77
  // and the description all come from group 7's cached row.
  EXPECT_EQ(notice.packets[0].U32At(28), 4u);
  EXPECT_EQ(notice.packets[0].TextAt(32, 45), "G7");
  EXPECT_EQ(notice.packets[0].U32At(77), 2u);
  EXPECT_EQ(notice.packets[0].TextAt(341, 300), "desc");
  EXPECT_EQ(notice.packets[0].TextAt(641, 300), "new");
}

}  // namespace
}  // namespace main_object_test
