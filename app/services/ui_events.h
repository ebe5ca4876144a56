// Numbered UI events the user service raises through the main window.
#pragma once

#include <cstdint>

namespace ui_event {

// Every value across both ui_event blocks is distinct, so a receiver can tell events apart by
// number alone. A new constant must take an unused value: two names with the same value compile
// without complaint.
inline constexpr std::uint32_t kUserFlag = 2026;
inline constexpr std::uint32_t kUserText = 2027;
inline constexpr std::uint32_t kVerifyUser = 2031;
inline constexpr std::uint32_t kRefusedForUser = 2034;
inline constexpr std::uint32_t kRefused35 = 2035;
// Values group by range: 2026 to 2035 and 3024 to 3045 for user events, 4024 to 4036 for teams and
// friends, 5024 to 5058 for groups and discussions, and 6024 to 6054 for enterprises. There are
// gaps inside each range.
inline constexpr std::uint32_t kLoginAccepted = 3024;
// These two carry the number of the matching command in their names, like user_cmd::kNotice1020750
// and user_cmd::kNotice1020760, but their own values are 3025 and 3026.
inline constexpr std::uint32_t kNotice1020750 = 3025;
inline constexpr std::uint32_t kNotice1020760 = 3026;
inline constexpr std::uint32_t kUserStatus = 3038;
inline constexpr std::uint32_t kUserOnline = 3039;
inline constexpr std::uint32_t kOwnStatusChanged = 3040;
inline constexpr std::uint32_t kSearchResult = 3041;
inline constexpr std::uint32_t kLoginRefused = 3042;
// The number in the name is not the event's value: kRefused124 is 3045, just as kRefused35 is
// 2035.
inline constexpr std::uint32_t kRefused124 = 3045;
inline constexpr std::uint32_t kTeamAdded = 4024;
inline constexpr std::uint32_t kTeamDeleted = 4025;
inline constexpr std::uint32_t kTeamRenamed = 4026;
inline constexpr std::uint32_t kFriendAdded = 4027;
inline constexpr std::uint32_t kFriendDeleted = 4028;
inline constexpr std::uint32_t kFriendChanged = 4030;
inline constexpr std::uint32_t kFriendRequest = 4032;
inline constexpr std::uint32_t kAvatarChanged = 4034;
inline constexpr std::uint32_t kMyInfoChanged = 4035;
inline constexpr std::uint32_t kUserInfo = 4036;

}  // namespace ui_event

// Group, enterprise and discussion services.
namespace ui_event {

// Listed ahead of kGroupCreated (5024) though larger, because file order is not numeric order.
// Check the values, not the positions, when looking for a free number.
inline constexpr std::uint32_t kGroupRefused = 5040;
inline constexpr std::uint32_t kGroupRefused102 = 5041;
inline constexpr std::uint32_t kGroupCreated = 5024;
inline constexpr std::uint32_t kGroupJoined = 5025;
inline constexpr std::uint32_t kGroupRemoved = 5027;
inline constexpr std::uint32_t kGroupInfo = 5028;
inline constexpr std::uint32_t kGroupInfoChanged = 5029;
inline constexpr std::uint32_t kGroupNoteChanged = 5030;
inline constexpr std::uint32_t kGroupMemberJoined = 5031;
inline constexpr std::uint32_t kGroupMemberRemoved = 5033;
inline constexpr std::uint32_t kGroupAddTraffic = 5037;
inline constexpr std::uint32_t kGroupManagerChanged = 5038;
inline constexpr std::uint32_t kGroupSearchResult = 5039;

// Discussion events share the 5000s with groups, starting at 5042, right after kGroupRefused102
// (5041).
inline constexpr std::uint32_t kDiscussCreated = 5042;
inline constexpr std::uint32_t kDiscussRemoved = 5045;
inline constexpr std::uint32_t kDiscussMemberJoined = 5046;
inline constexpr std::uint32_t kDiscussMemberLeft = 5048;
inline constexpr std::uint32_t kDiscussRefused = 5054;
inline constexpr std::uint32_t kDiscussInfo = 5056;
inline constexpr std::uint32_t kDiscussTopicChanged = 5057;
inline constexpr std::uint32_t kDiscussMembers = 5058;

// The enterprise range starts at 6024, the same place within its thousand as the user, team and
// group ranges (3024, 4024, 5024).
inline constexpr std::uint32_t kEnterpriseCreated = 6024;
inline constexpr std::uint32_t kEnterpriseRemoved = 6025;
inline constexpr std::uint32_t kEnterpriseInfo = 6026;
inline constexpr std::uint32_t kEnterpriseInfoChanged = 6027;
inline constexpr std::uint32_t kDeptAdded = 6028;
inline constexpr std::uint32_t kDeptRemoved = 6029;
inline constexpr std::uint32_t kDeptChanged = 6030;
inline constexpr std::uint32_t kEnterpriseMemberJoined = 6031;
inline constexpr std::uint32_t kEnterpriseMemberRemoved = 6032;
inline constexpr std::uint32_t kEnterpriseMemberChanged = 6034;
inline constexpr std::uint32_t kEnterpriseMemberMoved = 6035;
inline constexpr std::uint32_t kDeptManagerChanged = 6036;
inline constexpr std::uint32_t kEnterpriseManagerChanged = 6037;
inline constexpr std::uint32_t kEnterpriseExists = 6039;
inline constexpr std::uint32_t kEnterpriseAddTraffic = 6040;
inline constexpr std::uint32_t kUserEnterpriseInfo = 6041;
inline constexpr std::uint32_t kUserEnterpriseInfoNone = 6042;
inline constexpr std::uint32_t kBroadcastReceived = 6044;
inline constexpr std::uint32_t kBroadcastSent = 6045;
inline constexpr std::uint32_t kCompanyCard = 6046;
// kEnterpriseRefused85 (6047) and kEnterpriseRefused (6049) are separate events, and the 85 in the
// name is not the value.
inline constexpr std::uint32_t kEnterpriseRefused85 = 6047;
inline constexpr std::uint32_t kEnterpriseSearchResult = 6048;
inline constexpr std::uint32_t kEnterpriseRefused = 6049;
inline constexpr std::uint32_t kEnterprisePayInfo = 6052;
inline constexpr std::uint32_t kEnterprisePayChanged = 6053;
inline constexpr std::uint32_t kEnterpriseLeft = 6054;

}  // namespace ui_event
