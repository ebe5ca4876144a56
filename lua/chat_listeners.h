// The Lua listeners of the chat objects: a function kept by a registry reference under an
// event name, called with the listener name "LuaOrvaneChat::LuaListener". UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "uiengine/lua_values.h"

namespace lua {

struct ChatListener {
  lua_State* L = nullptr;  // the state that attached it
  int reference = LUA_NOREF;
  std::string name;
};

// Pushes an event's arguments and gives how many.
using PushArguments = std::function<int(lua_State*)>;

// Calls the first listener named like the event (only that one); the stack is as before.
// False when none is named so.
bool CallChatListener(const std::vector<ChatListener>& listeners, std::string_view name, const PushArguments& push);

// Reads (name, function) from positions 2 and 3 and keeps a reference to the function; false,
// keeping nothing, when position 3 is no function.
bool ReadChatListener(lua_State* L, ChatListener* listener);

// Drops the registry references (when the state still exists).
void ReleaseChatListeners(std::vector<ChatListener>& listeners);

// Ids (as signed 64-bit numbers) and texts go as every binding pushes them.
using uiengine::PushId;
using uiengine::PushText;

struct ChatRecordRow;
// Pushes record rows as the scripts read them: {[1] id, [2] from_id, [3] msgdate,
// [4] message, [5] message_type (a string when type_as_text)}, from index 1; nil for none.
void PushChatRows(lua_State* L, const std::optional<std::vector<ChatRecordRow>>& rows, bool type_as_text);

}  // namespace lua
