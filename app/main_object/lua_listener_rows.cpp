// The argument rows of the main object's Lua listeners.
#include "app/main_object/lua_listener_rows.h"

#include <cstring>

#include "app/services/discuss_records.h"
#include "app/services/enterprise_records.h"
#include "app/services/group_records.h"
#include "app/services/user_records.h"

namespace lua_listener {
namespace {

// The sub-name comes from the event, not the payload, so both offsets stay 0. Grouped rows put it
// first so that one Lua function can tell which change it was called for.
constexpr ArgSpec S{Arg::Sub, 0, 0};
// Each helper builds one ArgSpec for the value at byte offset k. The parameter is 16 bits wide, so
// every offset passed in must stay below 65536 to point where it was meant.
constexpr ArgSpec I(std::uint16_t k) { return {Arg::I64, k, 0}; }
constexpr ArgSpec U(std::uint16_t k) { return {Arg::U32, k, 0}; }
// Signed, unlike U: the same four bytes holding 0xFFFFFFFF reach the script as -1 here and as
// 4294967295 through U.
constexpr ArgSpec N(std::uint16_t k) { return {Arg::I32, k, 0}; }
constexpr ArgSpec B(std::uint16_t k) { return {Arg::S8, k, 0}; }
constexpr ArgSpec T(std::uint16_t k) { return {Arg::Str, k, 0}; }
// When the text at k is shorter than five bytes, the u32 read starts at k - 4, so k must be 4 or
// more.
constexpr ArgSpec P(std::uint16_t k) { return {Arg::Pic, k, 0}; }
// n is the offset of the i32 count and k the offset of the first id. In the rows {N(20), L(20,
// 24)}, offset 20 is read twice: first as a plain value, then as the list length. A count of 3
// gives the script 3, then the three ids from offset 24 joined as "1,2,3"-style text.
constexpr ArgSpec L(std::uint16_t n, std::uint16_t k) { return {Arg::Ids, n, k}; }
// Same as L, except the list stops after 128 ids whatever the count says. With a count of 200 the
// text holds the first 128.
constexpr ArgSpec L128(std::uint16_t n, std::uint16_t k) { return {Arg::Ids128, n, k}; }
// Both offsets go unused, because the avatar reader works only with the fixed offsets 20, 24 and
// 284.
constexpr ArgSpec kAvatar{Arg::Avatar, 0, 0};

// A null sub-name lets a row match every event of that name, including one with an empty sub-name.
constexpr const char* kAny = nullptr;

// The records the services post, whose fields the rows read by the records' own offsets.
using Group = GroupInfoRecord;
using Discuss = DiscussInfoRecord;
using Company = EnterpriseInfoRecord;
using Card = CompanyCardRecord;
using Notice = BroadcastNoticeRecord;
// A profile is posted behind a header area; the user id, nick name and industry at body
// offsets 0, 8 and 429 have no names of their own.
constexpr std::size_t kProfile = packet::kPacketHeaderSize;

// The first match wins. A repeated pair of name and sub-name only ever yields its first row, and a
// kAny row placed above rows of its own name would shadow them. Shorter lists are padded with
// Arg::None, and a seventh entry would not compile. An empty list still matches, so the function
// is called with no values; a name without a row gets no call. Values follow list order, not
// offset order: "WM_ENTERPRISE_MOVEDEPT_MSG" gives 44, 28, 36 under "WM_ENTERPRISE_MSG" but 28,
// 36, 44 under "WM_ENTEPRIRSE_DEPTOPT_MSG".
const Row kRows[] = {
    // Ungrouped names.
    {"WM_USER_STATUS_MSG", kAny, {I(20), U(28)}},
    {"WM_USER_STATUS_NOTICE_MSG", kAny, {I(20), U(28)}},
    {"WM_UPDATA_MYINFO_MSG", kAny, {}},
    {"WM_CHANGE_STATUS_MSG", kAny, {}},
    {"WM_UPDATA_AVATAR_MSG", kAny, {kAvatar}},
    {"WM_USER_INQUIRY_MSG", kAny, {I(20)}},
    {"WM_USER_ADD_MSG", kAny, {I(20), I(28), N(36), N(40), N(44), T(48)}},
    {"WM_USER_FUZZYSEARCH_MSG", kAny, {N(20), L(20, 24)}},
    {"WM_FRIEND_UPDATA_MSG", kAny, {I(20)}},
    {"WM_USER_ERROR", kAny, {N(20), N(24)}},
    {"WM_GROUP_ADD_MSG", kAny, {I(20), I(28), I(36), U(44), T(48)}},
    {"WM_GROUP_INQUIRY_MSG", kAny, {I(Group::kGroupId), T(Group::kGroupName), P(Group::kGroupAvatarUrl),
                                    U(Group::kGroupIndustry), T(Group::kGroupIntroduction), I(Group::kCreateUserId)}},
    {"WM_GROUP_ERROR_MSG", kAny, {N(20), N(24)}},
    {"WM_GROUP_FUZZYSEARCH_MSG", kAny, {N(20), L(20, 24)}},
    {"WM_ENTERPRISE_FUZZYSEARCH_MSG", kAny, {N(20), L(20, 24)}},
    {"WM_GROUP_UPDATA_MSG", kAny, {I(20)}},
    {"WM_ENTERPRISE_PAY_UPDATA_MSG", kAny, {}},
    {"WM_ENTERPRISE_OPT_MSG", kAny, {S}},
    {"WM_ENTERPRISE_ADD_MSG", kAny, {I(20), I(28), I(36), U(44), T(48)}},
    {"WM_ENTERPRISE_ERROR_MSG", kAny, {N(20), N(24)}},
    {"WM_UPDATA_DEPT_MSG", kAny, {I(28)}},
    {"WM_UPDATA_ENTERPRISE_MSG", kAny, {I(20), T(752)}},
    {"WM_ENTERPRISE_INQUIRY_MSG", kAny, {I(20)}},
    {"WM_ENTERPRISE_VERIFY_EXIST_MSG", kAny, {I(20), I(28)}},
    {"WM_USER_ENTERPIRSE_INQUIRY_MSG", kAny, {I(20), I(28), T(84)}},
    {"WM_USER_NO_ENTERPIRSE_INQUIRY_MSG", kAny, {I(20)}},
    {"WM_ENTERPIRSE_COMPANYCARD_MSG", kAny, {I(Card::kUserId), I(20)}},
    {"WM_ENTERPRISE_PAY_MSG", kAny, {}},
    {"WM_ENTERPRISE_CLOSEAIR_MANAGERWND", kAny, {}},
    {"WM_ENTERPRISE_BROADCAST_MSG", kAny, {U(Notice::kNoticeId), I(Notice::kCompanyId), I(Notice::kSenderId),
                                           I(Notice::kNoticeTime), T(Notice::kNoticeMsg)}},
    {"WM_SEND_ENTERPRISE_BROADCAST_MSG", kAny, {U(Notice::kNoticeId), I(Notice::kCompanyId),
                                                L128(kBroadcastNoticeRecordSize, kSentBroadcastHeadSize),
                                                I(Notice::kSendTime), T(Notice::kNoticeMsg)}},
    {"WM_UPDATE_APP_CENTER", kAny, {}},
    {"WM_UPDATE_APP_MAINPANL_HEAD", kAny, {}},
    {"WM_DISCUSS_ERROR_MSG", kAny, {N(20), N(24)}},
    {"WM_DISCUSS_INQUIRY_MSG", kAny, {I(Discuss::kDiscussId), T(Discuss::kDiscussTopic)}},
    {"WM_INQUIRY_ERROR_MSG", kAny, {I(0)}},
    {"WM_MAIN_ENTERPRISE_MSG", kAny, {}},
    {"WM_WEB_AUTHEN_MSG", kAny, {I(20), U(28), B(32)}},
    {"WM_AUDIO_MSG", kAny, {I(0), I(8), N(16)}},
    {"WM_AUDIO_CMD_MSG", kAny, {I(0), I(8), N(16)}},
    {"WM_CONNECT_TIMEOUT", kAny, {}},
    {"WM_NET_RECOVERY", kAny, {}},
    {"WM_REPEAT_LOGIN_NOTICE", kAny, {}},
    {"WM_USER_WEB_MESSAGE_MSG", kAny, {I(0), T(8)}},
    {"WM_NOT_LOGGED_IN", kAny, {}},
    {"WM_SYSNOTICE_MSG", kAny, {B(0)}},
    // "WM_INQUIRY_MSG": five values, no sub-name.
    {"WM_INQUIRY_MSG", "WM_USER_INQUIRY_MSG",
     {I(kProfile), T(kProfile + 8), P(kProfile + kProfileAvatarPathOffset), U(kProfile + 429),
      T(kProfile + kProfileMoodOffset)}},
    {"WM_INQUIRY_MSG", "WM_GROUP_INQUIRY_MSG", {I(Group::kGroupId), T(Group::kGroupName), P(Group::kGroupAvatarUrl),
                                                U(Group::kGroupIndustry), T(Group::kGroupIntroduction)}},
    {"WM_INQUIRY_MSG", "WM_ENTERPRISE_INQUIRY_MSG",
     {I(Company::kCompanyId), T(Company::kCompanyName), T(Company::kCompanyLogo), U(Company::kCompanyIndustry),
      T(Company::kCompanyDescription)}},
    // Grouped names: the sub-name first.
    {"WM_USER_MSG", "WM_FRIEND_INSERT_MSG", {S, I(0), U(53)}},
    {"WM_USER_MSG", "WM_FRIEND_DELETE_MSG", {S, I(20)}},
    {"WM_USER_MSG", "WM_USER_INQUIRY_MSG", {S, I(20)}},
    {"WM_USER_MSG", "WM_FRIEND_UPDATA_MSG", {S, I(20)}},
    {"WM_TEAM_MSG", "WM_TEAM_INSERT_MSG", {S, U(20)}},
    {"WM_TEAM_MSG", "WM_TEAM_DELETE_MSG", {S, U(20)}},
    {"WM_TEAM_MSG", "WM_TEAM_UPDATA_MSG", {S, U(20), T(24)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_CREATE_GROUP_MSG", {S, I(20)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_GROUP_INSERT_MSG", {S, I(20)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_GROUP_UPDATA_MSG", {S, I(20)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_GROUP_REMOVE_MSG", {S, I(20), T(28)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_GROUP_NOTEMODIFY_MSG", {S, I(20), T(28), U(73)}},
    {"WM_GROUPLIST_UPDATE_MSG", "GROUP_MEMBER_LEAVE_MSG", {S, I(20), I(28), U(36)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_GROUP_MANAGER_MSG", {S, I(20), I(28), U(36)}},
    {"WM_GROUPLIST_UPDATE_MSG", "WM_SOLVED_GROUP_MSG", {S}},
    {"WM_GROUP_SIDER_MSG", "GROUP_JOIN_SUCCESS_ACK", {S, I(20), I(28)}},
    {"WM_GROUP_SIDER_MSG", "GROUP_MEMBER_LEAVE_MSG", {S, I(20), I(28), U(36)}},
    {"WM_GROUP_SIDER_MSG", "WM_GROUP_MANAGER_MSG", {S, I(20), I(28), U(36)}},
    {"WM_GROUP_SIDER_MSG", "WM_GROUP_UPDATA_MSG", {S, I(20), T(641)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_CREATE_MSG", {S, I(20)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPIRSE_COMPANYCARD_MSG", {S, I(Card::kUserId), T(Card::kName)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_REMOVE_MSG", {S, I(20), T(36)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_LOADING_MSG", {S}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_PAY_UPDATA_MSG", {S}},
    {"WM_ENTERPRISE_MSG", "WM_CREATE_DEPT_MSG", {S, I(28)}},
    {"WM_ENTERPRISE_MSG", "WM_USER_ADD_ENTERPRISE_EXIST", {S, I(28)}},
    {"WM_ENTERPRISE_MSG", "WM_REMOVE_DEPT_MSG", {S, I(28), T(36)}},
    {"WM_ENTERPRISE_MSG", "WM_UPDATA_ENTERPRISE_MSG", {S, U(4)}},
    {"WM_ENTERPRISE_MSG", "WM_UPDATA_DEPT_MSG", {S, I(28), T(119)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_MEMBER_UPDATA", {S, I(36), U(4)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_LEAVE_MSG", {S, I(28), U(36)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_MOVEDEPT_MSG", {S, I(44), I(28), I(36)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_JOIN_MSG", {S, I(28), I(36)}},
    {"WM_ENTERPRISE_MSG", "WM_DEPT_RANK_CHANGE_MSG", {S, I(28), I(36), U(44), U(4)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTER_RANK_CHANGE_MSG", {S, I(20), U(36), U(4)}},
    {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_BROADCAST_MSG", {S, I(Notice::kSenderId), T(Notice::kNoticeMsg)}},
    {"WM_ENTERPRISE_MSG", "WM_USER_INQUIRY_MSG", {S, I(20), T(28)}},
    {"WM_ENTERPRISE_MYCARD_MSG", "WM_ENTERPRISE_REMOVE_MSG", {S, I(20)}},
    {"WM_ENTEPRIRSE_ADMINOPT_MSG", "WM_ENTERPRISE_REMOVE_MSG", {S, I(20)}},
    {"WM_ENTEPRIRSE_ADMINOPT_MSG", "WM_ENTERPRISE_LEAVE_MSG", {S, I(28), U(36)}},
    {"WM_ENTEPRIRSE_ADMINOPT_MSG", "WM_UPDATA_ENTERPRISE_MSG", {S, I(20), T(752)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_CREATE_DEPT_MSG", {S, I(28)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_REMOVE_DEPT_MSG", {S, I(28)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_ENTERPRISE_LEAVE_MSG", {S, I(28)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_UPDATA_DEPT_MSG", {S, I(28), T(119)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_ENTERPRISE_JOIN_MSG", {S, I(28), I(36)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_ENTERPRISE_MOVEDEPT_MSG", {S, I(28), I(36), I(44)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_DEPT_RANK_CHANGE_MSG", {S, I(28), I(36), U(44)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_ENTER_RANK_CHANGE_MSG", {S, I(20), U(36)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_ENTERPRISE_MEMBER_UPDATA", {S, I(36), T(129)}},
    {"WM_ENTEPRIRSE_DEPTOPT_MSG", "WM_UPDATA_ENTERPRISE_MSG", {S, T(28)}},
    {"WM_ENTERPRISE_SIDER_MSG", "WM_UPDATA_DEPT_MSG", {S, I(28), T(119)}},
    {"WM_ENTERPRISE_SIDER_MSG", "WM_ENTERPRISE_MOVEDEPT_MSG", {S, I(44), I(28), I(36)}},
    {"WM_ENTERPRISE_SIDER_MSG", "WM_ENTERPRISE_JOIN_MSG", {S, I(28), I(36)}},
    {"WM_ENTERPRISE_SIDER_MSG", "WM_DEPT_RANK_CHANGE_MSG", {S, I(28), I(36), U(44)}},
    {"WM_ENTERPRISE_SIDER_MSG", "WM_ENTER_RANK_CHANGE_MSG", {S, I(20), U(36)}},
    {"WM_DISCUSSLIST_MAINPANL_MSG", "WM_CREATE_DISCUSS_MSG", {S, I(20)}},
    {"WM_DISCUSSLIST_MAINPANL_MSG", "WM_DISCUSS_REMOVE_MSG", {S, I(20), T(28)}},
    {"WM_DISCUSSLIST_MAINPANL_MSG", "DISCUSS_MEMBER_LEAVE_MSG", {S, I(20), I(28), U(36)}},
    {"WM_DISCUSSLIST_MAINPANL_MSG", "DISCUSS_JOIN_SUCCESS_ACK", {S, I(20), I(28), U(36)}},
    {"WM_DISCUSSLIST_MAINPANL_MSG", "WM_DISCUSS_UPDATA_MSG", {S, I(20), T(36)}},
    {"WM_DISCUSS_SIDER_MSG", "DISCUSS_JOIN_SUCCESS_ACK", {S, I(20), I(28), U(36)}},
    {"WM_DISCUSS_SIDER_MSG", "DISCUSS_MEMBER_LEAVE_MSG", {S, I(20), I(28), U(36)}},
    {"WM_DISCUSS_NOTICE_MSG", "WM_CREATE_DISCUSS_MSG", {S, I(20)}},
    {"WM_DISCUSS_NOTICE_MSG", "WM_OPEN_DISCUSS_MSG", {S, I(20)}},
    {"WM_DISCUSS_NOTICE_MSG", "WM_DISCUSS_REMOVE_MSG", {S, I(20), T(28)}},
    {"WM_DISCUSS_NOTICE_MSG", "DISCUSS_MEMBER_LEAVE_MSG", {S, I(20), I(28), U(36)}},
    {"WM_DISCUSS_NOTICE_MSG", "DISCUSS_JOIN_SUCCESS_ACK", {S, I(20), I(28), U(36)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_FRIEND_DELETE_MSG", {S, I(20)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_GROUP_REMOVE_MSG", {S, I(20)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_ENTERPRISE_REMOVE_MSG", {S, I(20)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_DISCUSS_REMOVE_MSG", {S, I(20)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_REMOVE_DEPT_MSG", {S, I(28)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_ENTERPRISE_LEAVE_MSG", {S, I(28)}},
    {"WM_CLOSE_CHAT_WND_MSG", "GROUP_MEMBER_LEAVE_MSG", {S, I(28), I(20)}},
    {"WM_CLOSE_CHAT_WND_MSG", "DISCUSS_MEMBER_LEAVE_MSG", {S, I(28), I(20)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_ENTERPRISE_MOVEDEPT_MSG", {S, I(28), I(44)}},
    {"WM_CLOSE_CHAT_WND_MSG", "WM_ENTER_RANK_CHANGE_MSG", {S}},
    {"WM_HISTORY_REMOVE_MSG", "WM_FRIEND_DELETE_MSG", {S, I(20)}},
    {"WM_HISTORY_REMOVE_MSG", "WM_GROUP_REMOVE_MSG", {S, I(20)}},
    {"WM_HISTORY_REMOVE_MSG", "WM_ENTERPRISE_REMOVE_MSG", {S, I(20)}},
    {"WM_HISTORY_REMOVE_MSG", "WM_DISCUSS_REMOVE_MSG", {S, I(20)}},
    {"WM_HISTORY_REMOVE_MSG", "WM_REMOVE_DEPT_MSG", {S, I(28)}},
    {"WM_HISTORY_REMOVE_MSG", "WM_ENTERPRISE_LEAVE_MSG", {S, I(28)}},
    {"WM_HISTORY_REMOVE_MSG", "GROUP_MEMBER_LEAVE_MSG", {S, I(20), I(28)}},
    {"WM_HISTORY_REMOVE_MSG", "DISCUSS_MEMBER_LEAVE_MSG", {S, I(20), I(28)}},
    {"WM_HISTORY_REMOVE_MSG", "WM_ENTERPRISE_MOVEDEPT_MSG", {S, I(28), I(44)}},
    {"WM_HISTORY_UPDATA_MSG", "WM_USER_INQUIRY_MSG", {S, I(20)}},
    {"WM_HISTORY_UPDATA_MSG", "WM_GROUP_UPDATA_MSG", {S, I(20)}},
    {"WM_HISTORY_UPDATA_MSG", "WM_UPDATA_ENTERPRISE_MSG", {S, I(20)}},
    {"WM_HISTORY_UPDATA_MSG", "WM_DISCUSS_UPDATA_MSG", {S, I(20)}},
    {"WM_HISTORY_UPDATA_MSG", "WM_UPDATA_DEPT_MSG", {S, I(28)}},
};

}  // namespace

// Take an event named "WM_INQUIRY_MSG" with sub-name "WM_GROUP_INQUIRY_MSG". It skips every row of
// another name, fails the sub-name test on the user row of its name, and returns the group row
// just after. With sub-name "X" all three rows of that name fail, the result is null and no Lua
// function is called.
const Row* FindRow(const UiEvent& event) {
  for (const Row& row : kRows) {
    // std::string compared with a const char* compares the characters, not the pointers.
    if (event.name != row.name) continue;
    // The null test comes first because comparing a std::string with a null char pointer is
    // undefined.
    if (row.sub_name == nullptr || event.sub_name == row.sub_name) return &row;
  }
  // Null also for a sub-name sent as a name of its own, such as "WM_FRIEND_INSERT_MSG", which
  // appears only under "WM_USER_MSG". Any row returned lives in a static array for the whole run.
  return nullptr;
}

}  // namespace lua_listener
