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

enum class To { MainList, LoginList };

// Events fired only for some payloads, compared with the own user id.
enum class Condition {
  Always,
  OwnIdAt20AndRank2At36,       // i64(20) is me and u32(36) is 2
  OwnIdAt28AndRank2Or5At44,    // i64(28) is me and u32(44) is 2 or 5
  NonZeroAt20,                 // i64(20) is not 0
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
bool ConditionHolds(Condition condition, const UiEvent& payload, std::uint64_t own_user_id);

}  // namespace ui_relay
