// Setting a named field of the Lua table on the stack top, and the number conventions
// of every Lua binding of the client. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include <lua.hpp>

// Pushes the value and stores it under name into the table just below it.
void LuaSetNumberField(lua_State* L, const char* name, std::int64_t value);
// The same with a text; a null text leaves the field unset.
void LuaSetStringField(lua_State* L, const char* name, const char* text);
void LuaSetStringField(lua_State* L, const char* name, std::string_view text);

// A 64-bit id or time from a script: the number truncated toward zero, saturated at the
// ends of the signed range (NaN and a missing value give 0).
std::int64_t IdFromScript(lua_State* L, int index);
// Any other number: truncated toward zero to signed 32 bits.
std::int32_t Int32FromScript(lua_State* L, int index);
