// Numbered UI events the user service raises through the main window.
#pragma once

#include <cstdint>

namespace ui_event {

inline constexpr std::uint32_t kUserFlag = 2026;
inline constexpr std::uint32_t kUserText = 2027;
inline constexpr std::uint32_t kVerifyUser = 2031;
inline constexpr std::uint32_t kRefusedForUser = 2034;
inline constexpr std::uint32_t kRefused35 = 2035;
inline constexpr std::uint32_t kLoginAccepted = 3024;
inline constexpr std::uint32_t kNotice1020750 = 3025;
inline constexpr std::uint32_t kNotice1020760 = 3026;
inline constexpr std::uint32_t kUserStatus = 3038;
inline constexpr std::uint32_t kUserOnline = 3039;
inline constexpr std::uint32_t kOwnStatusChanged = 3040;
inline constexpr std::uint32_t kSearchResult = 3041;
inline constexpr std::uint32_t kLoginRefused = 3042;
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
