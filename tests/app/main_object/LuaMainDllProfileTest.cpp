// Own profile, user lookup, online status and display-name methods through Lua.
#include <gtest/gtest.h>

#include "tests/app/main_object/MethodFamilyFixture.h"

namespace main_object_test {
namespace {

// Runs the own-profile, user lookup, online status and display-name methods of the main object
// through Lua, with the contact, enterprise, group and discussion caches all loaded. The
// constructor also dispatches a status packet to the group service and one to the enterprise
// service, so user 40 has status 2 in one and user 41 status 5 in the other. The rows then show
// the order in which status is looked up, and later tests decode requests and drop one service.
class LuaMainDllProfile : public MethodFamilyTest {
 protected:
  LuaMainDllProfile() {
    LoadContacts();
    LoadEnterprise();
    LoadGroups();
    LoadDiscussions();
    Dispatch(group(), 1009050, test_support::PacketBytes().U64(40).U32(2).Take());
    Dispatch(enterprise(), 1009050, test_support::PacketBytes().U64(41).U32(5).Take());
  }
};

TEST_F(LuaMainDllProfile, EveryMethodAgainstFilledCaches) {
  // User 77 is unknown to every cache, so its names fall back to the id, and the nick name comes
  // back as a number rather than a string. ReqGroupOnlineStatus(8) sends nothing for group 8,
  // whose member list is empty, and the unknown department 999 sends nothing either. After
  // ClearFriendStatus, user 20 has no status, while 40, held by the group service, keeps 2.
  CheckRows({
      // Display names: member name, note name and nick name in each method's order.
      {"main:CppToLuaGetFriendTrueName(20)", "Li", {}},
      {"main:CppToLuaGetFriendRemarkName(20)", "Li", {}},
      {"main:CppToLuaGetFriendNickName(20)", "lee", {}},
      {"main:CppToLuaGetFriendName(20)", "Li", {}},
      {"main:CppToLuaGetFriendTrueName(21)", "Buddy", {}},
      {"main:CppToLuaGetFriendRemarkName(21)", "Buddy", {}},
      {"main:CppToLuaGetFriendNickName(21)", "nick21", {}},
      {"main:CppToLuaGetFriendName(21)", "nick21", {}},
      {"main:CppToLuaGetFriendRemarkName(93)", "Zed", {}},
      {"main:CppToLuaGetFriendName(77)", "77", {}},
      {"type(main:CppToLuaGetFriendNickName(77))", "number", {}},
      // Cached status: the user service first, then the group and enterprise services.
      {"main:CppToLuaUserStatus(20)", "3", {}},
      {"main:CppToLuaUserStatus(40)", "2", {}},
      {"main:CppToLuaUserStatus(41)", "5", {}},
      {"main:CppToLuaUserStatus(77)", "none", {}},
      // Requests.
      {"main:UserChangeMood('happy')", "none", {"U1011010"}},
      {"main:VerifyUseridIsExistReq(5)", "none", {"U1010010"}},
      {"main:UpdataAvatar(3, '/a.png', 1)", "none", {"U1021010"}},
      {"main:ReqGroupOnlineStatus(7)", "none", {"U1009030"}},
      {"main:ReqGroupOnlineStatus(8)", "none", {}},
      {"main:ReqEnterOnlineStatus()", "none", {"U1009030"}},
      {"main:ReqDeptOnlineStatus(602)", "none", {"U1009030"}},
      {"main:ReqDeptOnlineStatus(999)", "none", {}},
      {"main:ReqPersonalOnlineStatus(5)", "none", {"U1030010"}},
      {"main:UserOnlineStatusChange(2)", "none", {"U1009010"}},
      {"main:FindFriends(5)", "none", {"U1012010"}},
      {"main:UserFuzzySearch('li', 1, 2, 3, 4)", "none", {"U1050010"}},
      {"main:ReqUserCompanyCard(20)", "none", {"E5023010"}},
      {"main:ReqDiscussOnlineStatus(3)", "none", {"U1009030"}},
      {"main:UpdataMyInfo('nick', 1, 'sig', 4, 1990, 5, 6, 7, 'chess', 8, 'blog', 'a@b')", "none", {"U1011010"}},
      // Users shown present go offline and the user service's cache empties.
      {"main:ClearFriendStatus()", "none", {}},
      {"main:CppToLuaUserStatus(20)", "none", {}},
      {"main:CppToLuaUserStatus(40)", "2", {}},
  });
}

TEST_F(LuaMainDllProfile, RequestsCarryTheScriptsValues) {
  const Outcome search = Call("main:UserFuzzySearch('li', 1, 2, 3, 4.9)");
  ASSERT_EQ(search.packets.size(), 1u);
  EXPECT_EQ(search.packets[0].TextAt(20, 45), "li");
  EXPECT_EQ(search.packets[0].U32At(65), 1u);
  EXPECT_EQ(search.packets[0].U32At(77), 4u) << "numbers are truncated";

  // 9007199254740992 is 2^53, and it must arrive as the same 64-bit value.
  const Outcome status = Call("main:ReqPersonalOnlineStatus(9007199254740992)");
  ASSERT_EQ(status.packets.size(), 1u);
  EXPECT_EQ(status.packets[0].U64At(20), 9007199254740992ull);

  const Outcome info = Call("main:UpdataMyInfo('nick', 1, 'sig', 4, 1990, 5, 6, 7, 'chess', 8, 'blog', 'a@b')");
  ASSERT_EQ(info.packets.size(), 1u);
  const test_support::ServicePacket& p = info.packets[0];
  // The layout does not follow the argument order. 1990, the fifth argument, lies at 77, while 4,
  // the fourth argument, lies at 449, and the twelfth argument, a text, starts at 453.
  EXPECT_EQ(p.total_length, 1337u);
  EXPECT_EQ(p.U64At(20), kMe);
  EXPECT_EQ(p.TextAt(28, 45), "nick");
  EXPECT_EQ(p.U32At(73), 1u);
  EXPECT_EQ(p.TextAt(89, 300), "sig");
  EXPECT_EQ(p.U32At(449), 4u);
  EXPECT_EQ(p.U32At(77), 1990u);
  EXPECT_EQ(p.U32At(81), 5u);
  EXPECT_EQ(p.U32At(85), 6u);
  EXPECT_EQ(p.U32At(912), 7u);
  EXPECT_EQ(p.TextAt(757, 20), "chess");
  EXPECT_EQ(p.U32At(1333), 8u);
  EXPECT_EQ(p.TextAt(1179, 150), "blog");
  EXPECT_EQ(p.TextAt(453, 40), "a@b");

  const Outcome missing_texts = Call("main:UpdataMyInfo(nil, 1)");
  ASSERT_EQ(missing_texts.packets.size(), 1u);
  EXPECT_EQ(missing_texts.packets[0].TextAt(28, 45), "") << "a missing text reads as empty";
}

TEST_F(LuaMainDllProfile, CachedStatusNeedsAllThreeServices) {
  // Only the group service is dropped, yet user 20, whose status the user service holds, now reads
  // as none.
  links.group_service.reset();
  EXPECT_EQ(Call("main:CppToLuaUserStatus(20)").result, "none");
}

}  // namespace
}  // namespace main_object_test
