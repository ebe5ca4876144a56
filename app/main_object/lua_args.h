// Arguments between scripts and the client: ids and time stamps cross as Lua numbers,
// truncated toward zero to signed 64 bits on the way in, other numbers to signed 32 bits;
// a text argument that is missing or no text reads as empty.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <lua.hpp>

// NaN reads as 0 and numbers past the range as its nearest end, never as undefined
// behaviour.
inline std::int64_t IdFromScript(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63, the first double past the range
  if (value >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Truncated, then cut to the low 32 bits as a signed number.
inline std::int32_t IntFromScript(double value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(IdFromScript(value))));
}

inline double IdToScript(std::int64_t id) { return static_cast<double>(id); }

// The bytes of a string or number argument; empty for anything else.
inline std::string TextArg(lua_State* L, int index) {
  std::size_t len = 0;
  const char* text = lua_isstring(L, index) ? lua_tolstring(L, index, &len) : nullptr;
  return text != nullptr ? std::string(text, len) : std::string();
}
