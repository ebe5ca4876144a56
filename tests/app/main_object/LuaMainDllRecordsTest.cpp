// The three record tables the scripts read from the user service: the login identity,
// the own profile and another user's cached profile.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "app/main_object/current_login.h"
#include "app/services/UserService.h"
#include "app/services/user_records.h"
#include "tests/app/main_object/ScriptedMain.h"

namespace {

// Show prints keys 1 to 18 of a table joined by '|', skipping nil keys and giving 'nil' for a nil
// table. An empty string is not nil, so it still takes its place, as in "9||1" where key 2 is the
// empty text.
struct RecordsMain : main_object_test::ScriptedMain {
  RecordsMain()
      : main_object_test::ScriptedMain(
            "function Show(t) if t == nil then return 'nil' end local p = {}\n"
            "  for i = 1, 18 do if t[i] ~= nil then p[#p + 1] = tostring(t[i]) end end\n"
            "  return table.concat(p, '|') end") {}
};

// A profile record with every field the tables read set.
UserInfoRecord Profile(std::uint64_t user_id, const char* avatar_url) {
  // The zero-filled buffer leaves unset fields at zero. It also ends each copied text with a zero,
  // since text() copies only strlen bytes and no terminator.
  std::array<std::uint8_t, kUserInfoRecordSize> b{};
  // Writes v little-endian. For example, 1990 (0x7C6) becomes 0xC6, 0x07, 0, 0 at at..at+3.
  auto u32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto text = [&](std::size_t at, const char* t) { std::memcpy(b.data() + at, t, std::strlen(t)); };
  // The 8-byte user id goes in little-endian at offset 20. It comes back as key 1 of the tables.
  for (int i = 0; i < 8; ++i) b[20 + i] = static_cast<std::uint8_t>(user_id >> (8 * i));
  text(28, "nick");
  u32(73, 1);
  u32(77, 1990);
  u32(81, 7);
  u32(85, 21);
  text(89, "mood");
  text(389, "firm");
  u32(449, 12);
  text(453, "a@b.c");
  u32(493, 55);
  text(497, avatar_url);
  text(757, "chess");
  u32(912, 4);
  text(999, "555-1");
  text(1179, "blog");
  u32(1333, 310);
  return *UserInfoRecord::FromRecord(b);
}

// With no Login there is no user service, so both profile tables are nil. The login-identity table
// is still built from the process-wide current user id.
TEST(LuaMainDllRecords, NothingWithoutAUserService) {
  RecordsMain s;
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaMyInfo())"), "nil");
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaFriendDetailInfo(5))"), "nil");
  SetCurrentUserId(9);
  EXPECT_EQ(s.host.String("Show(main:CppToLuaLoginInfo())"), "9||1");
  // The current user id is process-wide, so it is reset here to keep it from leaking into later
  // tests.
  SetCurrentUserId(0);
}

TEST(LuaMainDllRecords, TheOwnProfileInItsEighteenKeys) {
  RecordsMain s;
  s.main.Login(6, "pw", 1);
  UserService* user = s.main.GetUserService();
  ASSERT_NE(user, nullptr);
  user->LoadCachedProfile(Profile(6, "abcd"));
  // With the four-byte avatar "abcd", key 17 repeats 55, the same number shown at key 10.
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaMyInfo())"),
            "6|nick|1|mood|12|1990|4|chess|310|55|blog|a@b.c|firm|1|7|21|55|555-1")
      << "key 14 is 1 before the login completed; a 4-byte avatar text gives the stock number";
  // A five-byte avatar puts its text in key 17. After the client status is set to 4, key 14
  // becomes the user service's LoginMode().
  user->LoadCachedProfile(Profile(6, "abcde"));
  s.main.SetClientStatus(4);
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaMyInfo())"),
            "6|nick|1|mood|12|1990|4|chess|310|55|blog|a@b.c|firm|" + std::to_string(user->LoginMode()) + "|7|21|abcde|555-1");
}

TEST(LuaMainDllRecords, AnotherUsersProfileOnlyWhenCached) {
  RecordsMain s;
  s.main.Login(6, "pw", 1);
  UserService* user = s.main.GetUserService();
  ASSERT_NE(user, nullptr);
  // 9007199254740993 is 2^53+1, which a Lua number cannot hold, so the script cannot name this
  // cached profile exactly.
  user->LoadCachedProfiles({Profile(9007199254740993ull, "x")});
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaFriendDetailInfo(5))"), "nil");
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaFriendDetailInfo(9007199254740992))"), "nil")
      << "an id past 2^53 does not come back exactly";
  // 42.9 finds profile 42, so the argument is cut to 42 before the lookup. For another user's
  // profile, key 14 shows 1990 where the own profile shows the login mode.
  user->LoadCachedProfiles({Profile(42, "x")});
  EXPECT_EQ(s.host.String("Show(main:CPPToLuaFriendDetailInfo(42.9))"),
            "42|nick|1|mood|12|1990|4|chess|310|55|blog|a@b.c|firm|1990|7|21|55|555-1");
}

// ExperienceLogin with user 0 keeps the guest text as key 2 and gives mode 5. After SaveLoginInfo,
// key 2 becomes a 32-hex-character digest instead.
TEST(LuaMainDllRecords, TheLoginIdentityGivesTheDigestOrTheGuestText) {
  RecordsMain s;
  s.main.Login(6, "pw", 1);
  UserService* user = s.main.GetUserService();
  ASSERT_NE(user, nullptr);
  user->ExperienceLogin(0, "guest-text");  // not connected: nothing goes out, the text is kept
  SetCurrentUserId(0);
  EXPECT_EQ(s.host.String("Show(main:CppToLuaLoginInfo())"), "0|guest-text|5");
  user->SaveLoginInfo("pw", 0, 0);
  EXPECT_EQ(s.host.String("Show(main:CppToLuaLoginInfo())"), "0|8fe4c11451281c094a6578e6ddbf5eed|5") << "the digest of the kept text";
}

}  // namespace
