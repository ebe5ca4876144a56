// Values between scripts and native code. Ids and time stamps cross as Lua numbers,
// truncated toward zero to signed 64 bits on the way in, other numbers to signed 32 bits;
// a text argument that is missing or no text reads as empty. Record tables are built on
// the stack top with the fixed keys. UI thread only, like the state they touch.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

// NaN reads as 0 and numbers past the range as its nearest end: converting a double
// outside the range would be undefined.
inline std::int64_t IdFromScript(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63, the first double past the range
  if (value >= kTop) return INT64_MAX;
  if (value < -kTop) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}
inline std::int64_t IdFromScript(lua_State* L, int index) { return IdFromScript(lua_tonumber(L, index)); }

// Truncated as an id, then cut to the low 32 bits as a signed number.
inline std::int32_t IntFromScript(double value) { return static_cast<std::int32_t>(IdFromScript(value)); }
inline std::int32_t IntFromScript(lua_State* L, int index) { return IntFromScript(lua_tonumber(L, index)); }

inline double IdToScript(std::int64_t id) { return static_cast<double>(id); }

// The bytes of a string or number argument; empty for anything else.
inline std::string TextArg(lua_State* L, int index) {
  std::size_t len = 0;
  const char* text = lua_tolstring(L, index, &len);
  return text != nullptr ? std::string(text, len) : std::string();
}

namespace uiengine {

inline std::uint64_t IdArg(lua_State* L, int index) { return static_cast<std::uint64_t>(IdFromScript(L, index)); }
inline std::int32_t IntArg(lua_State* L, int index) { return IntFromScript(L, index); }
inline std::uint32_t UIntArg(lua_State* L, int index) { return static_cast<std::uint32_t>(IntArg(L, index)); }

// The values of the table at `index`, each read as a 64-bit id, in lua_next order; keys
// are ignored. Nothing when no table stands there.
std::vector<std::uint64_t> IdTable(lua_State* L, int index);

// A 64-bit id as scripts read it: the signed value as a number.
inline void PushId(lua_State* L, std::uint64_t id) { lua_pushnumber(L, IdToScript(static_cast<std::int64_t>(id))); }
// Ids the scripts compare as unsigned.
inline void PushUnsignedId(lua_State* L, std::uint64_t id) { lua_pushnumber(L, static_cast<lua_Number>(id)); }
inline void PushText(lua_State* L, std::string_view text) { lua_pushlstring(L, text.data(), text.size()); }
// The ids as an array from 1, in their order.
void PushIdArray(lua_State* L, const std::vector<std::uint64_t>& ids);

// Fields of the record table on the stack top.
inline void SetNumber(lua_State* L, const char* key, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}
inline void SetInteger(lua_State* L, const char* key, std::int64_t value) {
  SetNumber(L, key, static_cast<lua_Number>(value));
}
inline void SetId(lua_State* L, const char* key, std::uint64_t id) { SetInteger(L, key, static_cast<std::int64_t>(id)); }
inline void SetText(lua_State* L, const char* key, std::string_view text) {
  PushText(L, text);
  lua_setfield(L, -2, key);
}
// A null text leaves the field unset, as a nil value would.
inline void SetText(lua_State* L, const char* key, const char* text) {
  if (text != nullptr) SetText(L, key, std::string_view(text));
}

// Appends the element table on the stack top to the array below it, at `index`.
inline void StoreElement(lua_State* L, int index) { lua_rawseti(L, -2, index); }

// A result table of records: one table per record under 1, 2, 3 ..., each filled by
// fill(record) while it stands on the top.
template <class Range, class Fill>
void PushRecords(lua_State* L, const Range& records, Fill fill) {
  lua_createtable(L, static_cast<int>(records.size()), 0);
  int n = 0;
  for (const auto& record : records) {
    lua_createtable(L, 0, 4);
    fill(record);
    lua_rawseti(L, -2, ++n);
  }
}

}  // namespace uiengine
