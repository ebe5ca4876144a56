// Whole lengths, the 20-byte header included, of the requests the user service sends; the
// answers that echo a kept request are checked against the same lengths.
#pragma once

#include <cstdint>

#include "app/services/user_records.h"
#include "talk_base/wire/PacketHeader.h"

namespace user_size {

inline constexpr std::uint32_t kHeader = packet::kPacketHeaderSize;
inline constexpr std::uint32_t kName = kNameWidth;
inline constexpr std::uint32_t kFriendMessageWidth = 128;

// user id, login type, 40-byte password field, version, status
inline constexpr std::uint32_t kLogin = kHeader + 8 + 4 + 40 + 4 + 4;
inline constexpr std::uint32_t kStatusChange = kHeader + 4;  // status
inline constexpr std::uint32_t kLogOutNotice = kHeader + 8;  // zeros
// user id: user info, does-this-user-exist, personal online status
inline constexpr std::uint32_t kUserIdRequest = kHeader + 8;
inline constexpr std::uint32_t kTeamName = kHeader + 4 + kName;  // team id, name: add and rename
inline constexpr std::uint32_t kTeamDelete = kHeader + 4;        // team id
// friend id, note name, team id, shield flag
inline constexpr std::uint32_t kFriendChange = kHeader + 8 + kName + 4 + 4;
inline constexpr std::uint32_t kFuzzySearch = kHeader + kName + 4 * 4;  // text, four numbers
// requester, wanted user, two teams, type, message
inline constexpr std::uint32_t kFriendRequest = kHeader + 8 + 8 + 4 + 4 + 4 + kFriendMessageWidth;
inline constexpr std::uint32_t kStrangerNote = kHeader + 8 + 4;  // peer, value
inline constexpr std::uint32_t kFriendDelete = kHeader + 8 + 4;  // friend id, four zeros
// avatar number, picture path, kind
inline constexpr std::uint32_t kAvatarUpdate = kHeader + 4 + static_cast<std::uint32_t>(kAvatarPathWidth) + 4;
inline constexpr std::uint32_t kProfileUpdate = kHeader + static_cast<std::uint32_t>(kProfileUpdateSize);

}  // namespace user_size
