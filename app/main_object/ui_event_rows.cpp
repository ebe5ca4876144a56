// The rows of the UI event table.
#include "app/main_object/ui_event_rows.h"

#include <algorithm>
#include <iterator>

#include "app/main_object/ui_payload.h"

namespace ui_relay {
namespace {

// Builds a main-list fire that carries the payload and always fires. The sub-name defaults to the
// empty string, so E("WM_SYSNOTICE_MSG") fires that name with no sub-name. Bare, Login and If
// below differ from it only in the fields they set. Every Fire they build keeps a non-null name,
// so none of them can end a row early.
constexpr Fire E(const char* name, const char* sub_name = "") { return {name, sub_name, true, To::MainList, Condition::Always}; }
// Same target and condition as E, but with_payload is false, so listeners get only the name and
// sub-name. Rows 6024, 6025, 6031, 6032 and 6040 use it for the app-center and app-head refreshes.
constexpr Fire Bare(const char* name, const char* sub_name = "") {  // fired with no payload
  return {name, sub_name, false, To::MainList, Condition::Always};
}
// Sends to the login list rather than the main list, and the caller must say whether the payload
// goes along. Rows 3025, 3026 and 6051 pass it under kLoginDoneName, while kLoginDone and 3042
// fire the same name without it.
constexpr Fire Login(const char* name, const char* sub_name, bool with_payload) {
  return {name, sub_name, with_payload, To::LoginList, Condition::Always};
}
// Takes the fire by value and returns it with only the condition replaced, so target, name and
// payload choice stay as the wrapped helper set them. In row 6040 both app refreshes fire only
// when ConditionHolds accepts OwnIdAt28AndRank2Or5At44 for that payload.
constexpr Fire If(Condition condition, Fire fire) {
  fire.condition = condition;
  return fire;
}

// Names that several rows share, held once each so every row that uses, for example, kCloseChat
// fires the identical string the listeners compare against.
constexpr const char* kLoginDoneName = "WM_LOGIN_DONE_MSG";
constexpr const char* kAppCenter = "WM_UPDATE_APP_CENTER";
constexpr const char* kAppHead = "WM_UPDATE_APP_MAINPANL_HEAD";
constexpr const char* kGroupList = "WM_GROUPLIST_UPDATE_MSG";
constexpr const char* kGroupSider = "WM_GROUP_SIDER_MSG";
constexpr const char* kCloseChat = "WM_CLOSE_CHAT_WND_MSG";
constexpr const char* kHistoryRemove = "WM_HISTORY_REMOVE_MSG";
constexpr const char* kHistoryUpdate = "WM_HISTORY_UPDATA_MSG";
constexpr const char* kDiscussPanel = "WM_DISCUSSLIST_MAINPANL_MSG";
constexpr const char* kDiscussNotice = "WM_DISCUSS_NOTICE_MSG";
constexpr const char* kDiscussSider = "WM_DISCUSS_SIDER_MSG";
constexpr const char* kEnterprise = "WM_ENTERPRISE_MSG";
constexpr const char* kAdminOpt = "WM_ENTEPRIRSE_ADMINOPT_MSG";
constexpr const char* kDeptOpt = "WM_ENTEPRIRSE_DEPTOPT_MSG";
constexpr const char* kEnterpriseSider = "WM_ENTERPRISE_SIDER_MSG";
constexpr const char* kMainEnterprise = "WM_MAIN_ENTERPRISE_MSG";

// Sorted by id.
const Row kRows[] = {
    // System and web.
    {2026, {E("WM_WEB_AUTHEN_MSG")}},
    {2027, {E("WM_USER_WEB_MESSAGE_MSG")}},
    {2031, {E("WM_VERIFY_USER_EXIST_MSG")}},
    {2034, {E("WM_INQUIRY_ERROR_MSG")}},
    {2035, {E("WM_NOT_LOGGED_IN")}},
    {2036, {E("WM_SYSNOTICE_MSG")}},
    // Login and own user.
    {3025, {E("WM_REPEAT_LOGIN_NOTICE"), Login(kLoginDoneName, "WM_REPEAT_LOGIN_NOTICE", true)}},
    {3026, {Login(kLoginDoneName, "WM_REPEAT_LOGIN_REMIND", true)}},
    {kEnterpriseLoading,
     {Bare(kEnterprise, "WM_ENTERPRISE_LOADING_MSG"), Bare("WM_ENTERPRISE_OPT_MSG", "WM_ENTERPRISE_LOADING_MSG"),
      Bare(kMainEnterprise, "WM_ENTERPRISE_LOADING_MSG")}},
    {kLoginDone, {Login(kLoginDoneName, kLoginDoneName, false)}},
    {3038, {E("WM_USER_STATUS_MSG")}},
    {3039, {E("WM_USER_STATUS_NOTICE_MSG")}},
    {3040, {E("WM_CHANGE_STATUS_MSG")}},
    {3041, {E("WM_USER_FUZZYSEARCH_MSG")}},
    {3042, {Login(kLoginDoneName, "WM_USER_ERROR", false), E("WM_USER_ERROR")}},
    {3045, {Login("WM_CONNECT_TIMEOUT", "WM_USER_ERROR", false)}},
    // Teams and friends.
    {4024, {E("WM_TEAM_MSG", "WM_TEAM_INSERT_MSG")}},
    {4025, {E("WM_TEAM_MSG", "WM_TEAM_DELETE_MSG")}},
    {4026, {E("WM_TEAM_MSG", "WM_TEAM_UPDATA_MSG")}},
    {4027, {E("WM_USER_MSG", "WM_FRIEND_INSERT_MSG")}},
    {4028,
     {E("WM_USER_MSG", "WM_FRIEND_DELETE_MSG"), E(kCloseChat, "WM_FRIEND_DELETE_MSG"),
      E(kHistoryRemove, "WM_FRIEND_DELETE_MSG")}},
    {4030, {E("WM_FRIEND_UPDATA_MSG"), E("WM_USER_MSG", "WM_FRIEND_UPDATA_MSG")}},
    {4032, {E("WM_USER_ADD_MSG")}},
    {4034, {E("WM_UPDATA_AVATAR_MSG")}},
    {4035, {E("WM_UPDATA_MYINFO_MSG")}},
    {4036,
     {E("WM_USER_INQUIRY_MSG"), E("WM_INQUIRY_MSG", "WM_USER_INQUIRY_MSG"), E("WM_USER_MSG", "WM_USER_INQUIRY_MSG"),
      E(kEnterprise, "WM_USER_INQUIRY_MSG"), E(kHistoryUpdate, "WM_USER_INQUIRY_MSG")}},
    // Groups.
    {5024, {E(kGroupList, "WM_CREATE_GROUP_MSG")}},
    {5025, {E(kGroupList, "WM_GROUP_INSERT_MSG")}},
    {5027,
     {E(kGroupList, "WM_GROUP_REMOVE_MSG"), E(kCloseChat, "WM_GROUP_REMOVE_MSG"),
      E(kHistoryRemove, "WM_GROUP_REMOVE_MSG")}},
    {5028, {E("WM_GROUP_INQUIRY_MSG"), E("WM_INQUIRY_MSG", "WM_GROUP_INQUIRY_MSG")}},
    {5029,
     {E(kGroupSider, "WM_GROUP_UPDATA_MSG"), E("WM_GROUP_UPDATA_MSG", "WM_GROUP_UPDATA_MSG"),
      E(kGroupList, "WM_GROUP_UPDATA_MSG"), E(kHistoryUpdate, "WM_GROUP_UPDATA_MSG")}},
    {5030, {E(kGroupList, "WM_GROUP_NOTEMODIFY_MSG")}},
    {5031, {E(kGroupSider, "GROUP_JOIN_SUCCESS_ACK")}},
    {5033,
     {E(kGroupSider, "GROUP_MEMBER_LEAVE_MSG"), E(kCloseChat, "GROUP_MEMBER_LEAVE_MSG"),
      E(kGroupList, "GROUP_MEMBER_LEAVE_MSG"), E(kHistoryRemove, "GROUP_MEMBER_LEAVE_MSG")}},
    {5037, {E("WM_GROUP_ADD_MSG")}},
    {5038, {E(kGroupSider, "WM_GROUP_MANAGER_MSG"), E(kGroupList, "WM_GROUP_MANAGER_MSG")}},
    {5039, {E("WM_GROUP_FUZZYSEARCH_MSG")}},
    {5040, {E(kGroupList, "WM_SOLVED_GROUP_MSG")}},
    {5041, {E("WM_GROUP_ERROR_MSG")}},
    // Discussions.
    {5042, {E(kDiscussPanel, "WM_CREATE_DISCUSS_MSG"), E(kDiscussNotice, "WM_CREATE_DISCUSS_MSG")}},
    {5045,
     {E(kDiscussPanel, "WM_DISCUSS_REMOVE_MSG"), E(kCloseChat, "WM_DISCUSS_REMOVE_MSG"),
      E(kHistoryRemove, "WM_DISCUSS_REMOVE_MSG"), E(kDiscussNotice, "WM_DISCUSS_REMOVE_MSG")}},
    {5046,
     {E(kDiscussSider, "DISCUSS_JOIN_SUCCESS_ACK"), E(kDiscussPanel, "DISCUSS_JOIN_SUCCESS_ACK"),
      E(kDiscussNotice, "DISCUSS_JOIN_SUCCESS_ACK")}},
    {5048,
     {E(kDiscussSider, "DISCUSS_MEMBER_LEAVE_MSG"), E(kCloseChat, "DISCUSS_MEMBER_LEAVE_MSG"),
      E(kDiscussPanel, "DISCUSS_MEMBER_LEAVE_MSG"), E(kHistoryRemove, "DISCUSS_MEMBER_LEAVE_MSG"),
      E(kDiscussNotice, "DISCUSS_MEMBER_LEAVE_MSG")}},
    {5054, {E("WM_DISCUSS_ERROR_MSG")}},
    {5056, {E("WM_DISCUSS_INQUIRY_MSG")}},
    {5057,
     {E("WM_DISCUSS_UPDATA_MSG"), E(kDiscussPanel, "WM_DISCUSS_UPDATA_MSG"),
      E(kHistoryUpdate, "WM_DISCUSS_UPDATA_MSG")}},
    {5058, {E(kDiscussNotice, "WM_OPEN_DISCUSS_MSG")}},
    // Enterprise.
    {6024, {E(kEnterprise, "WM_ENTERPRISE_CREATE_MSG"), Bare(kAppCenter), Bare(kAppHead)}},
    {6025,
     {E(kEnterprise, "WM_ENTERPRISE_REMOVE_MSG"), E("WM_ENTERPRISE_MYCARD_MSG", "WM_ENTERPRISE_REMOVE_MSG"),
      E(kAdminOpt, "WM_ENTERPRISE_REMOVE_MSG"), E(kCloseChat, "WM_ENTERPRISE_REMOVE_MSG"),
      E(kHistoryRemove, "WM_ENTERPRISE_REMOVE_MSG"), E("WM_ENTERPRISE_CLOSEAIR_MANAGERWND"),
      E("WM_ENTERPRISE_OPT_MSG", "WM_ENTERPRISE_REMOVE_MSG"), E(kMainEnterprise), Bare(kAppCenter), Bare(kAppHead)}},
    {6026, {E("WM_ENTERPRISE_INQUIRY_MSG"), E("WM_INQUIRY_MSG", "WM_ENTERPRISE_INQUIRY_MSG")}},
    {6027,
     {E(kEnterprise, "WM_UPDATA_ENTERPRISE_MSG"), E(kAdminOpt, "WM_UPDATA_ENTERPRISE_MSG"),
      E(kHistoryUpdate, "WM_UPDATA_ENTERPRISE_MSG"), E("WM_UPDATA_ENTERPRISE_MSG"), E(kMainEnterprise),
      E(kDeptOpt, "WM_UPDATA_ENTERPRISE_MSG")}},
    {6028, {E(kEnterprise, "WM_CREATE_DEPT_MSG"), E(kDeptOpt, "WM_CREATE_DEPT_MSG")}},
    {6029,
     {E(kEnterprise, "WM_REMOVE_DEPT_MSG"), E(kDeptOpt, "WM_REMOVE_DEPT_MSG"), E(kCloseChat, "WM_REMOVE_DEPT_MSG"),
      E(kHistoryRemove, "WM_REMOVE_DEPT_MSG")}},
    {6030,
     {E(kEnterprise, "WM_UPDATA_DEPT_MSG"), E(kDeptOpt, "WM_UPDATA_DEPT_MSG"), E(kEnterpriseSider, "WM_UPDATA_DEPT_MSG"),
      E("WM_UPDATA_DEPT_MSG", "WM_UPDATA_DEPT_MSG"), E(kHistoryUpdate, "WM_UPDATA_DEPT_MSG")}},
    {6031,
     {E(kEnterprise, "WM_ENTERPRISE_JOIN_MSG"), E(kDeptOpt, "WM_ENTERPRISE_JOIN_MSG"),
      E(kEnterpriseSider, "WM_ENTERPRISE_JOIN_MSG"), Bare(kAppCenter), Bare(kAppHead)}},
    {6032,
     {E(kEnterprise, "WM_ENTERPRISE_LEAVE_MSG"), E(kCloseChat, "WM_ENTERPRISE_LEAVE_MSG"),
      E(kDeptOpt, "WM_ENTERPRISE_LEAVE_MSG"), E(kHistoryRemove, "WM_ENTERPRISE_LEAVE_MSG"),
      E(kAdminOpt, "WM_ENTERPRISE_LEAVE_MSG"), E("WM_ENTERPRISE_CLOSE_AIRMANAGER"), E(kMainEnterprise),
      Bare(kAppCenter), Bare(kAppHead)}},
    {6034, {E(kEnterprise, "WM_ENTERPRISE_MEMBER_UPDATA"), E(kDeptOpt, "WM_ENTERPRISE_MEMBER_UPDATA")}},
    {6035,
     {E(kEnterprise, "WM_ENTERPRISE_MOVEDEPT_MSG"), E(kDeptOpt, "WM_ENTERPRISE_MOVEDEPT_MSG"),
      E(kHistoryRemove, "WM_ENTERPRISE_MOVEDEPT_MSG"), E(kCloseChat, "WM_ENTERPRISE_MOVEDEPT_MSG"),
      E(kEnterpriseSider, "WM_ENTERPRISE_MOVEDEPT_MSG")}},
    {6036,
     {E(kEnterpriseSider, "WM_DEPT_RANK_CHANGE_MSG"), E(kEnterprise, "WM_DEPT_RANK_CHANGE_MSG"),
      E(kDeptOpt, "WM_DEPT_RANK_CHANGE_MSG")}},
    {6037,
     {E(kEnterpriseSider, "WM_ENTER_RANK_CHANGE_MSG"), E(kEnterprise, "WM_ENTER_RANK_CHANGE_MSG"),
      E(kDeptOpt, "WM_ENTER_RANK_CHANGE_MSG"),
      If(Condition::OwnIdAt20AndRank2At36, E(kCloseChat, "WM_ENTER_RANK_CHANGE_MSG"))}},
    {6039, {E("WM_ENTERPRISE_VERIFY_EXIST_MSG")}},
    {6040,
     {E("WM_ENTERPRISE_ADD_MSG"), If(Condition::OwnIdAt28AndRank2Or5At44, Bare(kAppCenter)),
      If(Condition::OwnIdAt28AndRank2Or5At44, Bare(kAppHead))}},
    {6041, {E("WM_USER_ENTERPIRSE_INQUIRY_MSG")}},
    {6042, {E("WM_USER_NO_ENTERPIRSE_INQUIRY_MSG")}},
    {6044, {E(kEnterprise, "WM_ENTERPRISE_BROADCAST_MSG"), E("WM_ENTERPRISE_BROADCAST_MSG")}},
    {6045, {E("WM_SEND_ENTERPRISE_BROADCAST_MSG")}},
    {6046,
     {E("WM_ENTERPIRSE_COMPANYCARD_MSG"), If(Condition::NonZeroAt20, E(kEnterprise, "WM_ENTERPIRSE_COMPANYCARD_MSG"))}},
    {6047, {E(kEnterprise, "WM_USER_ADD_ENTERPRISE_EXIST")}},
    {6048, {E("WM_ENTERPRISE_FUZZYSEARCH_MSG")}},
    {6049, {E("WM_ENTERPRISE_ERROR_MSG")}},
    {kEnterpriseLimited, {Login(kLoginDoneName, "WM_ENTERPRISE_LIMITED_MSG", true)}},
    {6052, {E("WM_ENTERPRISE_PAY_MSG")}},
    {6053, {Bare(kEnterprise, "WM_ENTERPRISE_PAY_UPDATA_MSG"), Bare("WM_ENTERPRISE_PAY_UPDATA_MSG")}},
    {6054, {E("WM_ENTERPRISE_OPT_MSG")}},
    // Voice.
    {7034, {E("WM_AUDIO_MSG")}},
    {7035, {E("WM_AUDIO_CMD_MSG")}},
    // The login session's connection state.
    {kConnectTimeout,
     {If(Condition::SessionLoggedIn, Bare("WM_CONNECT_TIMEOUT")),
      If(Condition::SessionNotLoggedIn, Login("WM_CONNECT_TIMEOUT", "", false))}},
    {kNetRecovery, {Bare("WM_NET_RECOVERY")}},
};

}  // namespace

// Binary search over kRows, so rows must stay in ascending id order; a duplicate id would leave
// its later row unreachable. lower_bound returns the first row whose id is not below the wanted
// one, and the id check turns a near miss into null. Example: id 3027 lands on the
// kEnterpriseLoading row (3032), the ids differ, and the result is null. Slots a row does not fill
// keep Fire's defaults, whose null name ends the row. Row 6025 fills all kMaxEventsPerRow slots,
// so it has no such entry, and an eleventh initializer would not compile.
const Row* FindRow(std::uint32_t id) {
  const auto it = std::lower_bound(std::begin(kRows), std::end(kRows), id,
                                   [](const Row& row, std::uint32_t wanted) { return row.id < wanted; });
  return it != std::end(kRows) && it->id == id ? &*it : nullptr;
}

// True for exactly the four ids the session raises itself, each of which has a row in kRows. Rows
// 3025 and 6051 also reach the login list but are not in this set.
bool IsSessionNotice(std::uint32_t id) {
  return id == kEnterpriseLoading || id == kLoginDone || id == kConnectTimeout || id == kNetRecovery;
}

// Decides whether one fire of a row goes out. Payload fields are read through ui_payload, so a
// field lying past the bytes the sender gave reads as zero. The two session conditions ignore the
// payload entirely.
bool ConditionHolds(Condition condition, const UiEvent& payload, const RelayState& state) {
  // Compared as a signed 64-bit value because I64 returns one; an id above the int64 range still
  // matches the same eight bytes in the payload.
  const auto me = static_cast<std::int64_t>(state.own_user_id);
  switch (condition) {
    case Condition::Always:
      return true;
    // Row 6037 closes the chat window only when the payload's i64 at 20 equals own_user_id and its
    // u32 at 36 is 2. For own id 42, a payload with 42 at 20 and 3 at 36 fires the row's first
    // three events and skips this one.
    case Condition::OwnIdAt20AndRank2At36:
      return ui_payload::I64(payload, 20) == me && ui_payload::U32(payload, 36) == 2;
    // Rank is read once so both comparisons see the same value. Row 6040 refreshes the app center
    // and head for rank 2 or 5, but not for 3.
    case Condition::OwnIdAt28AndRank2Or5At44: {
      const std::uint32_t rank = ui_payload::U32(payload, 44);
      return ui_payload::I64(payload, 28) == me && (rank == 2 || rank == 5);
    }
    // Row 6046 always fires the company-card event and adds the enterprise-list copy only when the
    // i64 at 20 is non-zero.
    case Condition::NonZeroAt20:
      return ui_payload::I64(payload, 20) != 0;
    // Row 9125 uses this pair so exactly one of its two fires goes out: a bare main-list event
    // once a login has completed, otherwise the login-list event with an empty sub-name.
    case Condition::SessionLoggedIn:
      return state.session_logged_in;
    case Condition::SessionNotLoggedIn:
      return !state.session_logged_in;
  }
  // Reached only for a value outside the six enumerators, which then never fires.
  return false;
}

}  // namespace ui_relay
