// JSON text to Lua tables and back for the UI scripts, on jsoncpp. No state; UI thread.
#pragma once

#include <optional>
#include <string>

#include <lua.hpp>

namespace lua {

inline constexpr const char* kJsonObjName = "Orvane.OvJson.Obj";
inline constexpr const char* kJsonClassName = "Orvane.Json";

// Both ways stop at the program's JSON depth limit (talk_base::kMaxJsonDepth), so what one
// writes the other reads.
// Pushes the table for the text (an object's members, an array's elements); false, with
// nothing pushed, when the text does not parse or nests too deep.
bool PushJsonAsTable(lua_State* L, const std::string& text);
// The JSON text of the value at index; nullopt for a cyclic or too deep table.
std::optional<std::string> TableToJson(lua_State* L, int index);

}  // namespace lua
