// The UI event table through real Lua listeners in a started client: every id is raised
// with a payload and what each listener receives is checked against the table's rows,
// read here from the payload by a reader of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_object/current_login.h"
#include "tests/rig/StartedClient.h"

namespace {

using test_rig::StartedClient;

// Four bytes written little-endian over the pattern payload at offset. They give counts a small,
// known value in place of pattern letters.
struct Patch {
  std::size_t offset;
  std::uint32_t value;
};

// How an id is raised: through the relay, or (the client thread's own events) fired by
// name on the UI thread.
enum class Raise { Relay, FireByName };

// One table row: the id to raise, the payload length, and the events the listeners should record,
// in the order the events string gives them.
struct Row {
  std::uint32_t id;
  std::size_t length;
  // Events in order, ';'-separated: [login:]NAME[/SUB](ARGS), or NAME! for an event that
  // calls no Lua function. ARGS: sub, me, i64@k, u32@k, i32@k, s8@k, str@k, pic@k,
  // ids@n@k, avatar.
  const char* events;
  // Applied after the pattern. The fuzzy-search rows set the count at 20 to 3 and the broadcast
  // row sets the count at 556 to 2, so ids@ reads exactly that many ids.
  std::vector<Patch> patches = {};
  // FireByName rows are not sent through SendUiMessage; the test fires each listed event itself,
  // with no payload.
  Raise raise = Raise::Relay;
};

// Each row's events string is both the list of names to listen to and the expected record; the
// arguments come from the row's pattern payload.
const Row kRows[] = {
    {2026, 33, "WM_WEB_AUTHEN_MSG(i64@20,u32@28,s8@32)"},
    {2027, 1032, "WM_USER_WEB_MESSAGE_MSG(i64@0,str@8)"},
    {2031, 24, "WM_VERIFY_USER_EXIST_MSG!"},
    {2034, 8, "WM_INQUIRY_ERROR_MSG(i64@0)"},
    {2035, 0, "WM_NOT_LOGGED_IN()"},
    {2036, 4, "WM_SYSNOTICE_MSG(s8@0)"},
    {3025, 28, "WM_REPEAT_LOGIN_NOTICE();login:WM_LOGIN_DONE_MSG/WM_REPEAT_LOGIN_NOTICE(sub)"},
    {3026, 28, "login:WM_LOGIN_DONE_MSG/WM_REPEAT_LOGIN_REMIND(sub)"},
    {3038, 32, "WM_USER_STATUS_MSG(i64@20,u32@28)"},
    {3039, 32, "WM_USER_STATUS_NOTICE_MSG(i64@20,u32@28)"},
    {3040, 0, "WM_CHANGE_STATUS_MSG()"},
    {3041, 48, "WM_USER_FUZZYSEARCH_MSG(i32@20,ids@20@24)", {{20, 3}}},
    {3042, 28, "login:WM_LOGIN_DONE_MSG/WM_USER_ERROR(sub);WM_USER_ERROR(i32@20,i32@24)"},
    {3045, 0, "login:WM_CONNECT_TIMEOUT/WM_USER_ERROR(me)"},
    {4024, 24, "WM_TEAM_MSG/WM_TEAM_INSERT_MSG(sub,u32@20)"},
    {4025, 24, "WM_TEAM_MSG/WM_TEAM_DELETE_MSG(sub,u32@20)"},
    {4026, 69, "WM_TEAM_MSG/WM_TEAM_UPDATA_MSG(sub,u32@20,str@24)"},
    {4027, 61, "WM_USER_MSG/WM_FRIEND_INSERT_MSG(sub,i64@0,u32@53)"},
    {4028, 28,
     "WM_USER_MSG/WM_FRIEND_DELETE_MSG(sub,i64@20);WM_CLOSE_CHAT_WND_MSG/WM_FRIEND_DELETE_MSG(sub,i64@20);"
     "WM_HISTORY_REMOVE_MSG/WM_FRIEND_DELETE_MSG(sub,i64@20)"},
    {4030, 28, "WM_FRIEND_UPDATA_MSG(i64@20);WM_USER_MSG/WM_FRIEND_UPDATA_MSG(sub,i64@20)"},
    {4032, 176, "WM_USER_ADD_MSG(i64@20,i64@28,i32@36,i32@40,i32@44,str@48)"},
    {4034, 288, "WM_UPDATA_AVATAR_MSG(avatar)"},
    {4035, 0, "WM_UPDATA_MYINFO_MSG()"},
    {4036, 1357,
     "WM_USER_INQUIRY_MSG(i64@20);WM_INQUIRY_MSG/WM_USER_INQUIRY_MSG(i64@20,str@28,pic@497,u32@449,str@89);"
     "WM_USER_MSG/WM_USER_INQUIRY_MSG(sub,i64@20);WM_ENTERPRISE_MSG/WM_USER_INQUIRY_MSG(sub,i64@20,str@28);"
     "WM_HISTORY_UPDATA_MSG/WM_USER_INQUIRY_MSG(sub,i64@20)"},
    {5024, 28, "WM_GROUPLIST_UPDATE_MSG/WM_CREATE_GROUP_MSG(sub,i64@20)"},
    {5025, 176, "WM_GROUPLIST_UPDATE_MSG/WM_GROUP_INSERT_MSG(sub,i64@20)"},
    {5027, 73,
     "WM_GROUPLIST_UPDATE_MSG/WM_GROUP_REMOVE_MSG(sub,i64@20,str@28);WM_CLOSE_CHAT_WND_MSG/WM_GROUP_REMOVE_MSG(sub,i64@20);"
     "WM_HISTORY_REMOVE_MSG/WM_GROUP_REMOVE_MSG(sub,i64@20)"},
    {5028, 993,
     "WM_GROUP_INQUIRY_MSG(i64@20,str@32,pic@85,u32@77,str@353,i64@953);"
     "WM_INQUIRY_MSG/WM_GROUP_INQUIRY_MSG(i64@20,str@32,pic@85,u32@77,str@353)"},
    {5029, 941,
     "WM_GROUP_SIDER_MSG/WM_GROUP_UPDATA_MSG(sub,i64@20,str@641);WM_GROUP_UPDATA_MSG/WM_GROUP_UPDATA_MSG(i64@20);"
     "WM_GROUPLIST_UPDATE_MSG/WM_GROUP_UPDATA_MSG(sub,i64@20);WM_HISTORY_UPDATA_MSG/WM_GROUP_UPDATA_MSG(sub,i64@20)"},
    {5030, 77, "WM_GROUPLIST_UPDATE_MSG/WM_GROUP_NOTEMODIFY_MSG(sub,i64@20,str@28,u32@73)"},
    {5031, 36, "WM_GROUP_SIDER_MSG/GROUP_JOIN_SUCCESS_ACK(sub,i64@20,i64@28)"},
    {5033, 40,
     "WM_GROUP_SIDER_MSG/GROUP_MEMBER_LEAVE_MSG(sub,i64@20,i64@28,u32@36);"
     "WM_CLOSE_CHAT_WND_MSG/GROUP_MEMBER_LEAVE_MSG(sub,i64@28,i64@20);"
     "WM_GROUPLIST_UPDATE_MSG/GROUP_MEMBER_LEAVE_MSG(sub,i64@20,i64@28,u32@36);"
     "WM_HISTORY_REMOVE_MSG/GROUP_MEMBER_LEAVE_MSG(sub,i64@20,i64@28)"},
    {5037, 176, "WM_GROUP_ADD_MSG(i64@20,i64@28,i64@36,u32@44,str@48)"},
    {5038, 40,
     "WM_GROUP_SIDER_MSG/WM_GROUP_MANAGER_MSG(sub,i64@20,i64@28,u32@36);"
     "WM_GROUPLIST_UPDATE_MSG/WM_GROUP_MANAGER_MSG(sub,i64@20,i64@28,u32@36)"},
    {5039, 48, "WM_GROUP_FUZZYSEARCH_MSG(i32@20,ids@20@24)", {{20, 3}}},
    {5040, 0, "WM_GROUPLIST_UPDATE_MSG/WM_SOLVED_GROUP_MSG(sub)"},
    {5041, 28, "WM_GROUP_ERROR_MSG(i32@20,i32@24)"},
    {5042, 28,
     "WM_DISCUSSLIST_MAINPANL_MSG/WM_CREATE_DISCUSS_MSG(sub,i64@20);WM_DISCUSS_NOTICE_MSG/WM_CREATE_DISCUSS_MSG(sub,i64@20)"},
    {5045, 73,
     "WM_DISCUSSLIST_MAINPANL_MSG/WM_DISCUSS_REMOVE_MSG(sub,i64@20,str@28);WM_CLOSE_CHAT_WND_MSG/WM_DISCUSS_REMOVE_MSG(sub,i64@20);"
     "WM_HISTORY_REMOVE_MSG/WM_DISCUSS_REMOVE_MSG(sub,i64@20);WM_DISCUSS_NOTICE_MSG/WM_DISCUSS_REMOVE_MSG(sub,i64@20,str@28)"},
    {5046, 40,
     "WM_DISCUSS_SIDER_MSG/DISCUSS_JOIN_SUCCESS_ACK(sub,i64@20,i64@28,u32@36);"
     "WM_DISCUSSLIST_MAINPANL_MSG/DISCUSS_JOIN_SUCCESS_ACK(sub,i64@20,i64@28,u32@36);"
     "WM_DISCUSS_NOTICE_MSG/DISCUSS_JOIN_SUCCESS_ACK(sub,i64@20,i64@28,u32@36)"},
    {5048, 40,
     "WM_DISCUSS_SIDER_MSG/DISCUSS_MEMBER_LEAVE_MSG(sub,i64@20,i64@28,u32@36);"
     "WM_CLOSE_CHAT_WND_MSG/DISCUSS_MEMBER_LEAVE_MSG(sub,i64@28,i64@20);"
     "WM_DISCUSSLIST_MAINPANL_MSG/DISCUSS_MEMBER_LEAVE_MSG(sub,i64@20,i64@28,u32@36);"
     "WM_HISTORY_REMOVE_MSG/DISCUSS_MEMBER_LEAVE_MSG(sub,i64@20,i64@28);"
     "WM_DISCUSS_NOTICE_MSG/DISCUSS_MEMBER_LEAVE_MSG(sub,i64@20,i64@28,u32@36)"},
    {5054, 28, "WM_DISCUSS_ERROR_MSG(i32@20,i32@24)"},
    {5056, 93, "WM_DISCUSS_INQUIRY_MSG(i64@20,str@32)"},
    {5057, 81,
     "WM_DISCUSS_UPDATA_MSG!;WM_DISCUSSLIST_MAINPANL_MSG/WM_DISCUSS_UPDATA_MSG(sub,i64@20,str@36);"
     "WM_HISTORY_UPDATA_MSG/WM_DISCUSS_UPDATA_MSG(sub,i64@20)"},
    {5058, 32, "WM_DISCUSS_NOTICE_MSG/WM_OPEN_DISCUSS_MSG(sub,i64@20)"},
    {6024, 28, "WM_ENTERPRISE_MSG/WM_ENTERPRISE_CREATE_MSG(sub,i64@20);WM_UPDATE_APP_CENTER();WM_UPDATE_APP_MAINPANL_HEAD()"},
    {6025, 96,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_REMOVE_MSG(sub,i64@20,str@36);WM_ENTERPRISE_MYCARD_MSG/WM_ENTERPRISE_REMOVE_MSG(sub,i64@20);"
     "WM_ENTEPRIRSE_ADMINOPT_MSG/WM_ENTERPRISE_REMOVE_MSG(sub,i64@20);WM_CLOSE_CHAT_WND_MSG/WM_ENTERPRISE_REMOVE_MSG(sub,i64@20);"
     "WM_HISTORY_REMOVE_MSG/WM_ENTERPRISE_REMOVE_MSG(sub,i64@20);WM_ENTERPRISE_CLOSEAIR_MANAGERWND();"
     "WM_ENTERPRISE_OPT_MSG/WM_ENTERPRISE_REMOVE_MSG(sub);WM_MAIN_ENTERPRISE_MSG();WM_UPDATE_APP_CENTER();"
     "WM_UPDATE_APP_MAINPANL_HEAD()"},
    {6026, 1160,
     "WM_ENTERPRISE_INQUIRY_MSG(i64@20);WM_INQUIRY_MSG/WM_ENTERPRISE_INQUIRY_MSG(i64@20,str@76,str@800,u32@646,str@346)"},
    {6027, 1076,
     "WM_ENTERPRISE_MSG/WM_UPDATA_ENTERPRISE_MSG(sub,u32@4);WM_ENTEPRIRSE_ADMINOPT_MSG/WM_UPDATA_ENTERPRISE_MSG(sub,i64@20,str@752);"
     "WM_HISTORY_UPDATA_MSG/WM_UPDATA_ENTERPRISE_MSG(sub,i64@20);WM_UPDATA_ENTERPRISE_MSG(i64@20,str@752);WM_MAIN_ENTERPRISE_MSG();"
     "WM_ENTEPRIRSE_DEPTOPT_MSG/WM_UPDATA_ENTERPRISE_MSG(sub,str@28)"},
    {6028, 143, "WM_ENTERPRISE_MSG/WM_CREATE_DEPT_MSG(sub,i64@28);WM_ENTEPRIRSE_DEPTOPT_MSG/WM_CREATE_DEPT_MSG(sub,i64@28)"},
    {6029, 81,
     "WM_ENTERPRISE_MSG/WM_REMOVE_DEPT_MSG(sub,i64@28,str@36);WM_ENTEPRIRSE_DEPTOPT_MSG/WM_REMOVE_DEPT_MSG(sub,i64@28);"
     "WM_CLOSE_CHAT_WND_MSG/WM_REMOVE_DEPT_MSG(sub,i64@28);WM_HISTORY_REMOVE_MSG/WM_REMOVE_DEPT_MSG(sub,i64@28)"},
    {6030, 431,
     "WM_ENTERPRISE_MSG/WM_UPDATA_DEPT_MSG(sub,i64@28,str@119);WM_ENTEPRIRSE_DEPTOPT_MSG/WM_UPDATA_DEPT_MSG(sub,i64@28,str@119);"
     "WM_ENTERPRISE_SIDER_MSG/WM_UPDATA_DEPT_MSG(sub,i64@28,str@119);WM_UPDATA_DEPT_MSG/WM_UPDATA_DEPT_MSG(i64@28);"
     "WM_HISTORY_UPDATA_MSG/WM_UPDATA_DEPT_MSG(sub,i64@28)"},
    {6031, 44,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_JOIN_MSG(sub,i64@28,i64@36);WM_ENTEPRIRSE_DEPTOPT_MSG/WM_ENTERPRISE_JOIN_MSG(sub,i64@28,i64@36);"
     "WM_ENTERPRISE_SIDER_MSG/WM_ENTERPRISE_JOIN_MSG(sub,i64@28,i64@36);WM_UPDATE_APP_CENTER();WM_UPDATE_APP_MAINPANL_HEAD()"},
    {6032, 40,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_LEAVE_MSG(sub,i64@28,u32@36);WM_CLOSE_CHAT_WND_MSG/WM_ENTERPRISE_LEAVE_MSG(sub,i64@28);"
     "WM_ENTEPRIRSE_DEPTOPT_MSG/WM_ENTERPRISE_LEAVE_MSG(sub,i64@28);WM_HISTORY_REMOVE_MSG/WM_ENTERPRISE_LEAVE_MSG(sub,i64@28);"
     "WM_ENTEPRIRSE_ADMINOPT_MSG/WM_ENTERPRISE_LEAVE_MSG(sub,i64@28,u32@36);WM_ENTERPRISE_CLOSE_AIRMANAGER!;"
     "WM_MAIN_ENTERPRISE_MSG();WM_UPDATE_APP_CENTER();WM_UPDATE_APP_MAINPANL_HEAD()"},
    {6034, 204,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_MEMBER_UPDATA(sub,i64@36,u32@4);"
     "WM_ENTEPRIRSE_DEPTOPT_MSG/WM_ENTERPRISE_MEMBER_UPDATA(sub,i64@36,str@129)"},
    {6035, 52,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_MOVEDEPT_MSG(sub,i64@44,i64@28,i64@36);"
     "WM_ENTEPRIRSE_DEPTOPT_MSG/WM_ENTERPRISE_MOVEDEPT_MSG(sub,i64@28,i64@36,i64@44);"
     "WM_HISTORY_REMOVE_MSG/WM_ENTERPRISE_MOVEDEPT_MSG(sub,i64@28,i64@44);"
     "WM_CLOSE_CHAT_WND_MSG/WM_ENTERPRISE_MOVEDEPT_MSG(sub,i64@28,i64@44);"
     "WM_ENTERPRISE_SIDER_MSG/WM_ENTERPRISE_MOVEDEPT_MSG(sub,i64@44,i64@28,i64@36)"},
    {6036, 48,
     "WM_ENTERPRISE_SIDER_MSG/WM_DEPT_RANK_CHANGE_MSG(sub,i64@28,i64@36,u32@44);"
     "WM_ENTERPRISE_MSG/WM_DEPT_RANK_CHANGE_MSG(sub,i64@28,i64@36,u32@44,u32@4);"
     "WM_ENTEPRIRSE_DEPTOPT_MSG/WM_DEPT_RANK_CHANGE_MSG(sub,i64@28,i64@36,u32@44)"},
    // The pattern's i64(20) is not the own id: the closing event stays out.
    {6037, 40,
     "WM_ENTERPRISE_SIDER_MSG/WM_ENTER_RANK_CHANGE_MSG(sub,i64@20,u32@36);"
     "WM_ENTERPRISE_MSG/WM_ENTER_RANK_CHANGE_MSG(sub,i64@20,u32@36,u32@4);"
     "WM_ENTEPRIRSE_DEPTOPT_MSG/WM_ENTER_RANK_CHANGE_MSG(sub,i64@20,u32@36)"},
    {6039, 36, "WM_ENTERPRISE_VERIFY_EXIST_MSG(i64@20,i64@28)"},
    {6040, 176, "WM_ENTERPRISE_ADD_MSG(i64@20,i64@28,i64@36,u32@44,str@48)"},
    {6041, 1168, "WM_USER_ENTERPIRSE_INQUIRY_MSG(i64@20,i64@28,str@84)"},
    {6042, 28, "WM_USER_NO_ENTERPIRSE_INQUIRY_MSG(i64@20)"},
    {6044, 556,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_BROADCAST_MSG(sub,i64@28,str@44);"
     "WM_ENTERPRISE_BROADCAST_MSG(u32@8,i64@20,i64@28,i64@36,str@44)"},
    {6045, 576, "WM_SEND_ENTERPRISE_BROADCAST_MSG(u32@8,i64@20,ids@556@560,i64@12,str@44)", {{556, 2}}},
    {6046, 317, "WM_ENTERPIRSE_COMPANYCARD_MSG(i64@36,i64@20);WM_ENTERPRISE_MSG/WM_ENTERPIRSE_COMPANYCARD_MSG(sub,i64@36,str@272)"},
    {6047, 40, "WM_ENTERPRISE_MSG/WM_USER_ADD_ENTERPRISE_EXIST(sub,i64@28)"},
    {6048, 48, "WM_ENTERPRISE_FUZZYSEARCH_MSG(i32@20,ids@20@24)", {{20, 3}}},
    {6049, 28, "WM_ENTERPRISE_ERROR_MSG(i32@20,i32@24)"},
    {6051, 0, "login:WM_LOGIN_DONE_MSG/WM_ENTERPRISE_LIMITED_MSG(sub)"},
    {6052, 0, "WM_ENTERPRISE_PAY_MSG()"},
    {6053, 0, "WM_ENTERPRISE_MSG/WM_ENTERPRISE_PAY_UPDATA_MSG(sub);WM_ENTERPRISE_PAY_UPDATA_MSG()"},
    {6054, 40, "WM_ENTERPRISE_OPT_MSG(sub)"},
    {7034, 20, "WM_AUDIO_MSG(i64@0,i64@8,i32@16)"},
    {7035, 20, "WM_AUDIO_CMD_MSG(i64@0,i64@8,i32@16)"},
    // The client thread's own events.
    {3032, 0,
     "WM_ENTERPRISE_MSG/WM_ENTERPRISE_LOADING_MSG(sub);WM_ENTERPRISE_OPT_MSG/WM_ENTERPRISE_LOADING_MSG(sub);"
     "WM_MAIN_ENTERPRISE_MSG/WM_ENTERPRISE_LOADING_MSG()",
     {}, Raise::FireByName},
    {3033, 0, "login:WM_LOGIN_DONE_MSG/WM_LOGIN_DONE_MSG(sub)", {}, Raise::FireByName},
    {9125, 0, "WM_CONNECT_TIMEOUT();login:WM_CONNECT_TIMEOUT(me)", {}, Raise::FireByName},
    {9225, 0, "WM_NET_RECOVERY()", {}, Raise::FireByName},
};

// The own user id set for this test. The token me stands for it, and row 6037's pattern id is
// compared against it.
constexpr std::uint64_t kMe = 4711;

// One parsed event. With login set, it goes to the login's listeners and its record starts with
// login:. calls is false for a NAME! item, whose listener records nothing.
struct Expected {
  bool login = false;
  bool calls = true;
  std::string name;
  std::string sub_name;
  std::vector<std::string> args;
};

// std::getline yields no part for empty text and none after a trailing separator, but does yield
// an empty part between two adjacent separators.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Example: login:WM_LOGIN_DONE_MSG/WM_USER_ERROR(sub) gives login set, name WM_LOGIN_DONE_MSG,
// sub_name WM_USER_ERROR and args {sub}.
std::vector<Expected> Parse(const std::string& events) {
  std::vector<Expected> out;
  for (std::string item : Split(events, ';')) {
    Expected e;
    // rfind from position 0 only tests whether the item starts with the prefix.
    if (item.rfind("login:", 0) == 0) {
      e.login = true;
      item = item.substr(6);
    }
    // The marker comes off before the parenthesis is looked for, so NAME! leaves a head of just
    // NAME.
    if (item.back() == '!') {
      e.calls = false;
      item.pop_back();
    }
    const std::size_t paren = item.find('(');
    std::string head = item.substr(0, paren);
    if (paren != std::string::npos) {
      // Drops the opening parenthesis and the last character, taken to be the closing one. NAME()
      // leaves an empty inner and so no args.
      const std::string inner = item.substr(paren + 1, item.size() - paren - 2);
      if (!inner.empty()) e.args = Split(inner, ',');
    }
    // Without a slash, the whole head is the name and sub_name stays empty.
    const std::size_t slash = head.find('/');
    e.name = head.substr(0, slash);
    if (slash != std::string::npos) e.sub_name = head.substr(slash + 1);
    out.push_back(e);
  }
  return out;
}

// The pattern payload: letters, with a zero every 13 bytes so texts end.
std::vector<std::uint8_t> Payload(const Row& row) {
  std::vector<std::uint8_t> bytes(row.length);
  // Byte i is zero when i % 13 is 12, otherwise 'A' + (i*5) % 26. So byte 0 is A, byte 1 is F and
  // byte 12 is 0. A text read at any offset therefore ends within 12 bytes, and numbers differ
  // with their offset.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 13 == 12 ? 0 : static_cast<std::uint8_t>('A' + (i * 5) % 26);
  for (const Patch& p : row.patches) {
    // Patches overwrite pattern bytes, zeros included, so a patched count is read as exactly its
    // value.
    for (int b = 0; b < 4; ++b) bytes[p.offset + b] = static_cast<std::uint8_t>(p.value >> (8 * b));
  }
  return bytes;
}

// The test's own reader of the payload (zero past its end), and Lua's way of showing values.
struct Reader {
  // Held by reference, so a Reader must not outlive the payload it reads.
  const std::vector<std::uint8_t>& bytes;
  std::uint64_t Number(std::size_t at, int size) const {
    std::uint64_t v = 0;
    // Little-endian: the loop starts from the highest byte and shifts left. Bytes past the end
    // count as zero, so Number(20, 8) on a 21-byte payload whose byte 20 is 42 gives 42.
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
    return v;
  }
  std::string Text(std::size_t at) const {
    std::string text;
    // Stops at a zero byte or at the payload's end, so a text that runs off the end is cut there.
    for (; at < bytes.size() && bytes[at] != 0; ++at) text += static_cast<char>(bytes[at]);
    return text;
  }
};

std::string Show(double value) {
  char text[64];
  // %.17g writes integers in plain digits (4711 stays 4711) and large magnitudes in exponent form
  // with 17 significant digits.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}
std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string Value(const std::string& token, const Expected& e, const Reader& r) {
  // sub stands for the event's own sub-name, quoted.
  if (token == "sub") return Quote(e.sub_name);
  if (token == "me") return Show(static_cast<double>(kMe));
  // The expected choice: a mode of 1 at 284 gives the number at 20; any other mode gives the text
  // at 24.
  if (token == "avatar") return r.Number(284, 4) == 1 ? Show(static_cast<double>(r.Number(20, 4))) : Quote(r.Text(24));
  const std::vector<std::string> parts = Split(token, '@');
  // The offset is the last @ field. For ids@20@24 the parts are ids, 20, 24, so k is 24 and the
  // count sits at 20.
  const std::size_t k = std::stoul(parts.back());
  const std::string& kind = parts[0];
  // Each kind reads its width, takes its sign through the cast, and then goes to double before
  // Show. For example, an s8 byte of 0xF0 shows as -16.
  if (kind == "i64") return Show(static_cast<double>(static_cast<std::int64_t>(r.Number(k, 8))));
  if (kind == "u32") return Show(static_cast<double>(static_cast<std::uint32_t>(r.Number(k, 4))));
  if (kind == "i32") return Show(static_cast<double>(static_cast<std::int32_t>(r.Number(k, 4))));
  if (kind == "s8") return Show(static_cast<double>(static_cast<std::int8_t>(r.Number(k, 1))));
  if (kind == "str") return Quote(r.Text(k));
  // A text of five bytes or more is expected quoted; a shorter one is replaced by the u32 in the
  // four bytes just before k.
  if (kind == "pic") {
    const std::string text = r.Text(k);
    return text.size() >= 5 ? Quote(text) : Show(static_cast<double>(r.Number(k - 4, 4)));
  }
  // Reads count ids of 8 bytes each from k and writes them with std::to_string in full integer
  // digits, not through Show. A count of 0 or less gives an empty quoted list.
  if (kind == "ids") {
    const std::size_t n = std::stoul(parts[1]);
    const auto count = static_cast<std::int32_t>(r.Number(n, 4));
    std::string list;
    for (std::int32_t i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += std::to_string(static_cast<std::int64_t>(r.Number(k + 8 * i, 8)));
    }
    return Quote(list);
  }
  // A row naming a token not handled above fails the test, and the argument becomes empty.
  ADD_FAILURE() << "unknown token " << token;
  return {};
}

// Each distinct name gets one Listen or LoginListen call, including names whose event calls no Lua
// function; the sets remove repeats across rows.
std::string OnloadListeningToAll() {
  std::set<std::string> main_names, login_names;
  for (const Row& row : kRows) {
    // A name used both with and without login: goes into both sets and so gets both calls.
    for (const Expected& e : Parse(row.events)) (e.login ? login_names : main_names).insert(e.name);
  }
  std::string script = test_rig::kRecorderScript;
  for (const std::string& name : main_names) script += "Listen('" + name + "')\n";
  for (const std::string& name : login_names) script += "LoginListen('" + name + "')\n";
  return script;
}

TEST(UiEventTable, EveryRowReachesItsLuaListenersWithItsArguments) {
  StartedClient client(OnloadListeningToAll());
  // The me token and row 6037's comparison expect this id while the rows run.
  SetCurrentUserId(kMe);
  client.Run([&] {
    // Clears whatever was recorded during startup, so the first row sees only its own events.
    StartedClient::Take();
    for (const Row& row : kRows) {
      SCOPED_TRACE(row.id);
      const std::vector<std::uint8_t> payload = Payload(row);
      const std::vector<Expected> events = Parse(row.events);
      // Relay rows send the whole patched payload, and an empty payload as null with length 0.
      if (row.raise == Raise::Relay) {
        client.main().SendUiMessage(row.id, payload.empty() ? nullptr : payload.data(),
                                    static_cast<std::uint32_t>(payload.size()));
      } else {
        // Fired in the row's order, each with a null payload. The rows raised this way use only
        // sub and me, which need no payload.
        for (const Expected& e : events) {
          if (e.login) {
            OvLogin::instance().FireEvent(e.name, e.sub_name, nullptr, 0);
          } else {
            client.main().FireEvent(e.name, e.sub_name, nullptr, 0);
          }
        }
      }
      std::vector<std::string> want;
      const Reader reader{payload};
      for (const Expected& e : events) {
        // Events marked with ! record nothing, so they add no expected line.
        if (!e.calls) continue;
        // Built the way the recorder is expected to write it: an optional login:, the name, then
        // the arguments joined by commas inside parentheses.
        std::string line = (e.login ? "login:" : "") + e.name + "(";
        for (std::size_t i = 0; i < e.args.size(); ++i) line += (i > 0 ? "," : "") + Value(e.args[i], e, reader);
        want.push_back(line + ")");
      }
      // The whole list is compared, so a missing, extra or reordered event fails the row, and
      // SCOPED_TRACE names its id.
      EXPECT_EQ(StartedClient::Take(), want);
    }
    platform::PostQuit(0);
  });
  // Reset so the own id does not carry into other tests.
  SetCurrentUserId(0);
}

}  // namespace
