// The UI event table: for each event id the relay serves, the named events it fires in
// order. The names, sub-names and order are what the UI package listens for; they stay
// as they are, misspellings included.
#pragma once

#include <array>
#include <cstdint>

#include "app/main_object/UiEvent.h"

namespace ui_relay {

inline constexpr std::uint32_t kLoginAnswerArrived = 3024;  // no event: the user's folders and login record
inline constexpr std::uint32_t kRepeatLogin = 3025;         // the client thread object goes first
inline constexpr std::uint32_t kEnterpriseLimited = 6051;
// The login session's own notices: raised by the session, dropped unless it is still
// the current one when they arrive.
inline constexpr std::uint32_t kEnterpriseLoading = 3032;
inline constexpr std::uint32_t kLoginDone = 3033;         // 6051 instead while the enterprise is not ready
inline constexpr std::uint32_t kConnectTimeout = 9125;    // before a completed login: titled logged out too
inline constexpr std::uint32_t kNetRecovery = 9225;
bool IsSessionNotice(std::uint32_t id);

enum class To { MainList, LoginList };

// Events fired only for some payloads, compared with the own user id.
enum class Condition {
  Always,
  OwnIdAt20AndRank2At36,       // i64(20) is me and u32(36) is 2
  OwnIdAt28AndRank2Or5At44,    // i64(28) is me and u32(44) is 2 or 5
  NonZeroAt20,                 // i64(20) is not 0
  SessionLoggedIn,             // the current login session has completed a login
  SessionNotLoggedIn,
};

// What a condition reads besides the payload.
struct RelayState {
  std::uint64_t own_user_id = 0;
  bool session_logged_in = false;
};

struct Fire {
  const char* name = nullptr;  // null ends a row
  const char* sub_name = "";
  bool with_payload = true;
  To to = To::MainList;
  Condition condition = Condition::Always;
};

inline constexpr std::size_t kMaxEventsPerRow = 10;
struct Row {
  std::uint32_t id;
  std::array<Fire, kMaxEventsPerRow> events;
};

// Null for an id without a row.
const Row* FindRow(std::uint32_t id);
bool ConditionHolds(Condition condition, const UiEvent& payload, const RelayState& state);

}  // namespace ui_relay
