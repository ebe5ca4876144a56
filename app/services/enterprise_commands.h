// The enterprise server's answers and notices, and the requests whose kept copies its
// answers take back.
#pragma once

#include <cstdint>

namespace enterprise_cmd {

// A flag command alongside the service's answers and notices; nothing shown reads it.
inline constexpr std::uint32_t kProfileFlag = 1509020;
inline constexpr std::uint32_t kPayChanged = 502720;
inline constexpr std::uint32_t kReloginAnswer = 5001030;
// Answer whose 20-byte body ParseEnterpriseLoginAnswer reads: the company id, then the info,
// department and member stamps.
inline constexpr std::uint32_t kLoginAnswer = 5001040;
// Answer kept whole, header area included, as the 1160-byte EnterpriseInfoRecord.
inline constexpr std::uint32_t kInfoAnswer = 5002020;
inline constexpr std::uint32_t kDepartments = 5003020;
inline constexpr std::uint32_t kMembers = 5004020;
inline constexpr std::uint32_t kCreated = 5005020;
inline constexpr std::uint32_t kDeptAdded = 5006020;
inline constexpr std::uint32_t kUpdateInfo = 5007010;
inline constexpr std::uint32_t kInfoChanged = 5007020;
inline constexpr std::uint32_t kUpdateRank = 5007030;
inline constexpr std::uint32_t kManagerChanged = 5007040;
inline constexpr std::uint32_t kRemoved = 5008020;
inline constexpr std::uint32_t kDeptChanged = 5009020;
inline constexpr std::uint32_t kDeptRemoved = 5010020;
inline constexpr std::uint32_t kText = 5012010;
inline constexpr std::uint32_t kAdd = 5014010;
inline constexpr std::uint32_t kMemberEntered = 5014020;
inline constexpr std::uint32_t kMemberRemoved = 5015020;
inline constexpr std::uint32_t kUpdateMember = 5016010;
inline constexpr std::uint32_t kMemberChanged = 5016020;
inline constexpr std::uint32_t kDeptRights = 5017010;
inline constexpr std::uint32_t kDeptRightsChanged = 5017020;
inline constexpr std::uint32_t kMemberMoved = 5018020;
inline constexpr std::uint32_t kExists = 5019020;
inline constexpr std::uint32_t kUserInfoAnswer = 5021020;
inline constexpr std::uint32_t kUserInfoNone = 5021030;
// Request laid out by BuildSentBroadcast: a 560-byte head, then 8 bytes per receiver, at most 500
// receivers in one packet.
inline constexpr std::uint32_t kBroadcast = 5022010;
inline constexpr std::uint32_t kBroadcastIn = 5022020;
inline constexpr std::uint32_t kBroadcastAck = 5022030;
inline constexpr std::uint32_t kCard = 5023010;
// Answer kept whole as the 317-byte CompanyCardRecord.
inline constexpr std::uint32_t kCardAnswer = 5023020;
inline constexpr std::uint32_t kSearchAnswer = 5024020;
inline constexpr std::uint32_t kPayAnswer = 5026020;
inline constexpr std::uint32_t kPictureNote = 7004302;
inline constexpr std::uint32_t kStatusNotice = 1009050;

}  // namespace enterprise_cmd
