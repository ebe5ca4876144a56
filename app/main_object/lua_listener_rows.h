// What a Lua listener of the main object receives for each event name (and, for grouped
// names, each sub-name): the values read from the payload, in order. A name without a
// row calls no Lua function.
#pragma once

#include <array>
#include <cstdint>

#include "app/main_object/UiEvent.h"

namespace lua_listener {

enum class Arg : std::uint8_t {
  None,    // ends the list
  Sub,     // the sub-name
  I64,     // at offset
  U32,
  I32,
  S8,
  Str,     // NUL-terminated text
  Pic,     // text at offset when 5 bytes or longer, else the u32 four bytes before it
  Ids,     // the ids from offset2, as many as the i32 at offset says, as "1,2,3"
  Ids128,  // the same, at most 128 of them
  Avatar,  // u32(20) when u32(284) is 1, else the text at 24
};

struct ArgSpec {
  Arg kind = Arg::None;
  std::uint16_t offset = 0;
  std::uint16_t offset2 = 0;
};

struct Row {
  const char* name;
  const char* sub_name;  // null: any sub-name
  std::array<ArgSpec, 6> args;
};

// Null when a listener of this event gets no call.
const Row* FindRow(const UiEvent& event);

}  // namespace lua_listener
