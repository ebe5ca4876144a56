// Calling and keeping the chat objects' Lua listeners.
#include "lua/chat_listeners.h"

#include "lua/ChatRecordStore.h"
#include "talk_base/base/logging.h"
#include "uiengine/EngineState.h"

namespace lua {

// Only the first listener with the event's name runs: its function is fetched from the registry,
// the arguments are pushed, and the stack is cut back to its old top whatever the call left on it.
bool CallChatListener(const std::vector<ChatListener>& listeners, std::string_view name, const PushArguments& push) {
  for (const ChatListener& entry : listeners) {
    if (entry.name != name) continue;
    // A copy: the listener may attach or drop listeners while it runs.
    const ChatListener listener = entry;
    lua_State* L = listener.L;
    if (L == nullptr || L != uiengine::DefaultState()) return false;  // the Lua host went
    const int top = lua_gettop(L);
    // Room for the function and the pushed arguments; without it nothing is called and false is
    // returned.
    if (!lua_checkstack(L, 8)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, listener.reference);
    const int nargs = push(L);
    LOG(LS_VERBOSE) << "chat event " << name;
    LRT_LuaCall(L, nargs, 0, u"LuaOrvaneChat::LuaListener");
    lua_settop(L, top);
    return true;
  }
  return false;
}

// A name at position 2 that is neither a string nor a number gives an empty name. luaL_ref pops
// the copied function and keeps it alive until the listeners are released.
bool ReadChatListener(lua_State* L, ChatListener* listener) {
  if (lua_type(L, 3) != LUA_TFUNCTION) return false;
  std::size_t len = 0;
  const char* name = lua_tolstring(L, 2, &len);
  listener->name = name != nullptr ? std::string(name, len) : std::string();
  lua_pushvalue(L, 3);
  listener->reference = luaL_ref(L, LUA_REGISTRYINDEX);
  listener->L = L;
  return true;
}

void ReleaseChatListeners(std::vector<ChatListener>& listeners) {
  for (const ChatListener& listener : listeners) {
    // References of a state other than the current default one are not unreferenced, but the whole
    // list is cleared all the same.
    if (listener.L != nullptr && listener.L == uiengine::DefaultState()) {
      luaL_unref(listener.L, LUA_REGISTRYINDEX, listener.reference);
    }
  }
  listeners.clear();
}

void PushChatRows(lua_State* L, const std::optional<std::vector<ChatRecordRow>>& rows, bool type_as_text) {
  if (!rows) {
    lua_pushnil(L);
    return;
  }
  // The outer table is preallocated for the row count, and each row goes to index ++i, so the
  // first row lands at 1.
  lua_createtable(L, static_cast<int>(rows->size()), 0);
  int i = 0;
  for (const ChatRecordRow& row : *rows) {
    lua_createtable(L, 5, 0);
    lua_pushnumber(L, static_cast<lua_Number>(row.id));
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, static_cast<lua_Number>(row.from_id));
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, static_cast<lua_Number>(row.msgdate));
    lua_rawseti(L, -2, 3);
    PushText(L, row.message);
    lua_rawseti(L, -2, 4);
    if (type_as_text) {
      PushText(L, std::to_string(row.message_type));
    } else {
      lua_pushinteger(L, row.message_type);
    }
    lua_rawseti(L, -2, 5);
    lua_rawseti(L, -2, ++i);
  }
}

}  // namespace lua
