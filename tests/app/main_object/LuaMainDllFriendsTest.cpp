// Friend team and friend methods through Lua.
#include <gtest/gtest.h>

#include "tests/app/main_object/MethodFamilyFixture.h"

namespace main_object_test {
namespace {

// Runs the friend team and friend methods of the main object through Lua against caches filled by
// LoadContacts, checking printed results and sent packet codes. A second test decodes the requests
// to see that the script's values land at their offsets, including the kind number that tells the
// four friend-request answers apart.
class LuaMainDllFriends : public MethodFamilyTest {
 protected:
  LuaMainDllFriends() { LoadContacts(); }
};

TEST_F(LuaMainDllFriends, EveryMethodAgainstFilledCaches) {
  // Friends 30 and 31 are in teams 3000000 and 4000000. Both show in the friend list, but neither
  // is counted by CppToLuaFriendID or by JudgeIsMyFriend, while 10001 counts as a friend. 31 reads
  // as masked. Team members carry note where CppToLuaFriend carries notename. Renaming the unknown
  // team 9 sends nothing.
  CheckRows({
      {"main:CppToLuaTeamList()",
       "{{id=1 isLock=1 name=Friends} {id=2 isLock=0 name=Work} {id=3000000 isLock=0 name=Strangers}}", {}},
      {"main:CppToLuaTeam(2)", "{id=2 isLock=0 name=Work}", {}},
      {"main:CppToLuaTeam(9)", "none", {}},
      {"main:CppToLuaTeamCount()", "3", {}},
      {"main:CppToLuaTeamMembers(2)", "{{id=21 ismask=1 note=Buddy teamid=2}}", {}},
      {"main:CppToLuaTeamMembers(9)", "{}", {}},
      {"main:CppToLuaFriend(21)", "{id=21 ismask=1 notename=Buddy teamid=2}", {}},
      {"main:CppToLuaFriend(22)", "none", {}},
      {"main:CppToLuaFriendList()",
       "{{id=20 notename= teamid=1} {id=21 notename=Buddy teamid=2} {id=30 notename=Str teamid=3000000} "
       "{id=31 notename=Black teamid=4000000}}",
       {}},
      {"main:CppToLuaFriendID()", "{20 21}", {}},
      {"main:JudgeIsMyFriend(20)", "true", {}},
      {"main:JudgeIsMyFriend(10001)", "true", {}},
      {"main:JudgeIsMyFriend(30)", "false", {}},
      {"main:JudgeIsMyFriend(31)", "false", {}},
      {"main:CppToLuaUserIsMaskMsg(21)", "true", {}},
      {"main:CppToLuaUserIsMaskMsg(31)", "true", {}},
      {"main:CppToLuaUserIsMaskMsg(20)", "false", {}},
      {"main:UserTeamNameUpdata(2, 'Job')", "none", {"U1010001"}},
      {"main:UserTeamNameUpdata(9, 'Job')", "none", {}},
      {"main:UserAddTeam('New', 5)", "none", {"U1002010"}},
      {"main:UserDeleteTeam(2)", "none", {"U1004010"}},
      {"main:UserFriendTeamChange(20, 2)", "none", {"U1006010"}},
      {"main:UserFriendDelete(20)", "none", {"U1007010"}},
      {"main:UserFriendNotenameUpdata(20, 'Pal')", "none", {"U1006010"}},
      {"main:ApplyAddFriend(50, 1, 'hi')", "none", {"U1005010"}},
      {"main:AgreeAddFriend(50, 1, 'ok')", "none", {"U1005010"}},
      {"main:RefuseAddFriend(50, 1, 'no')", "none", {"U1005010"}},
      {"main:AgreeAndAddFriend(50, 1, 2, 'ok')", "none", {"U1005010"}},
      {"main:MaskFriendMsg(20, 1)", "none", {"U1006010"}},
  });
}

TEST_F(LuaMainDllFriends, RequestsCarryTheScriptsValues) {
  const Outcome add = Call("main:UserAddTeam('New', 5)");
  ASSERT_EQ(add.packets.size(), 1u);
  // Adding and renaming use one layout: a number at 20, then the name in 45 bytes from 24.
  EXPECT_EQ(add.packets[0].U32At(20), 5u);
  EXPECT_EQ(add.packets[0].TextAt(24, 45), "New");
  const Outcome rename = Call("main:UserTeamNameUpdata(2, 'Job')");
  ASSERT_EQ(rename.packets.size(), 1u);
  EXPECT_EQ(rename.packets[0].U32At(20), 2u);
  EXPECT_EQ(rename.packets[0].TextAt(24, 45), "Job");
  // The request kinds: 1 ask, 2 agree, 3 refuse, 4 agree and add back.
  std::vector<std::uint32_t> kinds;
  for (const char* call : {"main:ApplyAddFriend(50, 1, 'hi')", "main:AgreeAddFriend(50, 1, 'ok')",
                           "main:RefuseAddFriend(50, 1, 'no')", "main:AgreeAndAddFriend(50, 1, 2, 'ok')"}) {
    const Outcome answer = Call(call);
    ASSERT_EQ(answer.packets.size(), 1u) << call;
    // Each call must send exactly one packet, and the kind is read at the same offset, 44,
    // whichever method sent it.
    kinds.push_back(answer.packets[0].U32At(44));
  }
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace main_object_test
