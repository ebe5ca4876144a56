#include "app/store/lua_table_fields.h"

#include <cmath>

void LuaSetNumberField(lua_State* L, const char* name, std::int64_t value) {
  lua_pushnumber(L, static_cast<lua_Number>(value));
  lua_setfield(L, -2, name);
}

void LuaSetStringField(lua_State* L, const char* name, const char* text) {
  if (text == nullptr) return;  // a nil value would leave the field unset anyway
  lua_pushstring(L, text);
  lua_setfield(L, -2, name);
}

void LuaSetStringField(lua_State* L, const char* name, std::string_view text) {
  lua_pushlstring(L, text.data(), text.size());
  lua_setfield(L, -2, name);
}

std::int64_t IdFromScript(lua_State* L, int index) {
  const lua_Number n = lua_tonumber(L, index);
  if (std::isnan(n)) return 0;
  // Converting a double outside the range is undefined: saturate first.
  if (n >= 9223372036854775808.0) return INT64_MAX;
  if (n <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(n);
}

std::int32_t Int32FromScript(lua_State* L, int index) {
  return static_cast<std::int32_t>(IdFromScript(L, index));  // the low 32 bits
}
