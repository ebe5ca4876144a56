// Command ids of the main server, and the fixed team and user ids the user service
// knows by number.
#pragma once

#include <cstdint>

namespace user_cmd {

// Most requests end in 010 and their answer ends in 020, as with kTeamAdd 1002010 and
// kTeamAddAnswer 1002020. The login, friend-list and team-rename pairs break this, so match
// answers by these names rather than by adding 10.
inline constexpr std::uint32_t kErrorAck = 100000;
// A login request is user_size::kLogin bytes: the header, a u64 user id, a u32 login type, a
// 40-byte password field, a u32 version and a u32 status.
inline constexpr std::uint32_t kLogin = 1001010;  // type 1 login, 2 re-login
inline constexpr std::uint32_t kLoginAnswer = 1001030;
inline constexpr std::uint32_t kReloginAnswer = 1001040;
inline constexpr std::uint32_t kTeamAdd = 1002010;
inline constexpr std::uint32_t kTeamAddAnswer = 1002020;
inline constexpr std::uint32_t kTeamList = 1003010;
inline constexpr std::uint32_t kTeamListAnswer = 1003020;
inline constexpr std::uint32_t kTeamDelete = 1004010;
inline constexpr std::uint32_t kTeamDeleteAnswer = 1004020;
inline constexpr std::uint32_t kFriendRequest = 1005010;  // request, answer and notice alike
inline constexpr std::uint32_t kStrangerNote = 1005030;
inline constexpr std::uint32_t kFriendAdded = 1005040;
inline constexpr std::uint32_t kFriendChange = 1006010;
inline constexpr std::uint32_t kFriendChangeAnswer = 1006020;
inline constexpr std::uint32_t kFriendDelete = 1007010;
inline constexpr std::uint32_t kFriendDeleteAnswer = 1007020;
inline constexpr std::uint32_t kFriendList = 1008010;
inline constexpr std::uint32_t kFriendListAnswer = 1008030;
inline constexpr std::uint32_t kStatusChange = 1009010;
inline constexpr std::uint32_t kStatusChangeAnswer = 1009020;
inline constexpr std::uint32_t kStatusNotice = 1009050;
inline constexpr std::uint32_t kTeamRename = 1010001;
inline constexpr std::uint32_t kTeamRenameAnswer = 1010002;
inline constexpr std::uint32_t kVerifyUser = 1010010;
inline constexpr std::uint32_t kVerifyUserAnswer = 1010020;
inline constexpr std::uint32_t kMyInfoUpdate = 1011010;
inline constexpr std::uint32_t kMyInfoUpdateAnswer = 1011020;
inline constexpr std::uint32_t kUserInfo = 1012010;
inline constexpr std::uint32_t kUserInfoAnswer = 1012020;
// Their values equal the numbers in their names; ui_event has constants of the same names with the
// values 3025 and 3026.
inline constexpr std::uint32_t kNotice1020750 = 1020750;
inline constexpr std::uint32_t kNotice1020760 = 1020760;
inline constexpr std::uint32_t kLogOut = 1020770;
inline constexpr std::uint32_t kAvatarUpdate = 1021010;
inline constexpr std::uint32_t kAvatarUpdateAnswer = 1021020;
inline constexpr std::uint32_t kPersonalStatus = 1030010;
inline constexpr std::uint32_t kPersonalStatusAnswer = 1030020;
inline constexpr std::uint32_t kOfflineNotice = 1040010;
inline constexpr std::uint32_t kFuzzySearch = 1050010;
inline constexpr std::uint32_t kFuzzySearchAnswer = 1050020;
inline constexpr std::uint32_t kExperienceInfo = 1060010;
inline constexpr std::uint32_t kExperienceInfoAnswer = 1060020;
inline constexpr std::uint32_t kHeartBeat = 1100000;
inline constexpr std::uint32_t kUserText = 1506020;
inline constexpr std::uint32_t kProfileFlag = 1509020;
inline constexpr std::uint32_t kPasswordReset = 1512020;
// Sent as user_size::kLogOutNotice bytes: the header followed by eight zero bytes.
inline constexpr std::uint32_t kLogOutNotice = 2005001;

}  // namespace user_cmd

// These team ids sit outside user_cmd and are u32 values, the same width as TeamRecord::team_id
// and FriendRecord::team_id, which they are compared with.
inline constexpr std::uint32_t kDefaultTeam = 1000000;  // friends whose team is unknown go here
inline constexpr std::uint32_t kStrangersTeam = 3000000;
inline constexpr std::uint32_t kBlacklistTeam = 4000000;
inline constexpr std::uint32_t kCustomerServiceTeam = 5000000;
// This is a u64 like FriendRecord::friend_id. It shares the value 100000 with user_cmd::kErrorAck,
// but one is a user id and the other a command id, so they belong to different fields.
inline constexpr std::uint64_t kCustomerServiceUser = 100000;

// The user service's bit of the login value; the shell ORs in the other services' bits.
inline constexpr int kUserLoginValue = 15;
