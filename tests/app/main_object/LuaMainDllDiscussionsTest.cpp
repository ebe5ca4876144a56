// Discussion methods through Lua.
#include <gtest/gtest.h>

#include <set>

#include "tests/app/main_object/MethodFamilyFixture.h"

namespace main_object_test {
namespace {

// Runs the discussion methods of the main object through Lua against caches filled by
// LoadDiscussions, checking each call's printed result and the codes of any packets it sends. The
// first test walks every method as a table of rows. The second decodes the packets of a creation
// and an invitation to show how the script's member tables are read.
class LuaMainDllDiscussions : public MethodFamilyTest {
 protected:
  LuaMainDllDiscussions() { LoadDiscussions(); }
};

TEST_F(LuaMainDllDiscussions, EveryMethodAgainstFilledCaches) {
  // Discussion 5 is known to CppToLuaDiscuss but is not in the list, so JudgeDiscussInList gives
  // nothing for it. An unknown discussion gives nil for its member ids but an empty table for its
  // member list. JudgeDiscussIsExist needs the exact member set, in any order: {20, 21} gives 4
  // and not 3, because 3 also holds 10001, and {} matches 6, which has no members.
  CheckRows({
      {"main:CppToLuaDiscussList()", "{{id=3 name=Talk} {id=4 name=Chat} {id=6 name=Empty}}", {}},
      {"main:CppToLuaDiscuss(3)", "{createid=10001 createtime=77 id=3 name=Talk}", {}},
      {"main:CppToLuaDiscuss(5)", "{createid=33 createtime=77 id=5 name=Found}", {}},
      {"main:CppToLuaDiscuss(9)", "none", {}},
      {"main:JudgeDiscussInList(3)", "{createid=10001 createtime=77 id=3 name=Talk}", {}},
      {"main:JudgeDiscussInList(5)", "none", {}},
      {"main:CppToLuaDiscussMembersID(4)", "{21 20}", {}},
      {"main:CppToLuaDiscussMembersID(9)", "nil", {}},
      {"main:CppToLuaDiscussMemList(4)", "{{id=21} {id=20}}", {}},
      {"main:CppToLuaDiscussMemList(9)", "{}", {}},
      {"main:CppToLuaDiscussMem(4, 20)", "{id=20}", {}},
      {"main:CppToLuaDiscussMem(4, 22)", "none", {}},
      {"main:CppToLuaDiscussCount()", "3", {}},
      {"main:JudgeIsMyDiscuss(3)", "true", {}},
      {"main:JudgeIsMyDiscuss(5)", "false", {}},
      {"main:JudgeMeIsDiscussCreater(3)", "true", {}},
      {"main:JudgeMeIsDiscussCreater(4)", "false", {}},
      {"main:JudgeDiscussIsExist({20, 21})", "4", {}},
      {"main:JudgeDiscussIsExist({21, 10001, 20})", "3", {}},
      {"main:JudgeDiscussIsExist({20})", "0", {}},
      {"main:JudgeDiscussIsExist({})", "6", {}},
      {"main:ReqLeaveDiscuss(3)", "none", {"D8010010"}},
      {"main:RemoveDiscussMember(3, 21)", "none", {"D8010010"}},
      {"main:RemoveDiscuss(3)", "none", {"D8006010"}},
      {"main:CreateDiscuss('New', {10001, 20, 21})", "none", {"D8005010"}},
      {"main:InviteJoinDiscuss(3, {10001, 22})", "none", {"D8009010"}},
      {"main:ChangeTopic(3, 'Topic')", "none", {"D8019010"}},
      {"main:FindDiscuss(5)", "none", {"D8003010"}},
  });
}

TEST_F(LuaMainDllDiscussions, MemberTablesKeepWholeIdsAndLeaveTheUserOutOfACreation) {
  // The keyed entry a = 20 counts as a member, while 10001, the user, is dropped. 4294967297 is
  // 2^32 + 1, so it would read as 1 if it were cut to 32 bits.
  const Outcome create = Call("main:CreateDiscuss('New', {a = 20, 10001, 4294967297})");
  ASSERT_EQ(create.packets.size(), 1u);
  const test_support::ServicePacket& c = create.packets[0];
  EXPECT_EQ(c.TextAt(20, 45), "New");
  ASSERT_EQ(c.U32At(65), 2u) << "the user is left out";
  // The two ids may come in either order, so they are compared as a set.
  std::set<std::uint64_t> ids{c.U64At(69), c.U64At(77)};
  EXPECT_EQ(ids, (std::set<std::uint64_t>{20, 4294967297ull})) << "an id past 32 bits comes whole";

  // Unlike a creation, an invitation keeps the user's own id, and puts it first before 22.
  const Outcome invite = Call("main:InviteJoinDiscuss(3, {10001, 22})");
  ASSERT_EQ(invite.packets.size(), 1u);
  EXPECT_EQ(invite.packets[0].U64At(20), 3u);
  ASSERT_EQ(invite.packets[0].U32At(36), 2u);
  EXPECT_EQ(invite.packets[0].U64At(40), kMe) << "an invitation names the user too";
  EXPECT_EQ(invite.packets[0].U64At(48), 22u);

  EXPECT_EQ(Call("main:CreateDiscuss('New', 'no table')").sent, (std::vector<std::string>{"D8005010"}))
      << "no table: no members";
}

}  // namespace
}  // namespace main_object_test
