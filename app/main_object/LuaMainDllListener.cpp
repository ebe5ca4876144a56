// LuaMainDll::LuaListener: one named event to one Lua function, with the values its
// row reads from the payload.
#include "app/main_object/LuaMainDll.h"

#include <string>

#include "app/main_object/lua_listener_rows.h"
#include "app/main_object/ui_payload.h"
#include "uiengine/lua_values.h"

namespace {

// Text of at least this many bytes is pushed as a picture path. Shorter text makes PushArg push
// the number stored four bytes before that text's offset instead.
constexpr std::size_t kPictureTextMin = 5;
// The upper bound handed to IdList for Ids128 arguments. Plain Ids passes no bound.
constexpr std::size_t kMaxBroadcastIds = 128;

using uiengine::PushText;

// Pushes exactly one Lua value for each kind except None, which pushes nothing.
void PushArg(lua_State* L, const lua_listener::ArgSpec& arg, const UiEvent& event) {
  using lua_listener::Arg;
  switch (arg.kind) {
    case Arg::None:
      break;
    case Arg::Sub:
      PushText(L, event.sub_name);
      break;
    case Arg::I64:
      // The 64-bit id goes through IdToScript before it is pushed as a Lua number.
      lua_pushnumber(L, IdToScript(ui_payload::I64(event, arg.offset)));
      break;
    case Arg::U32:
      lua_pushnumber(L, ui_payload::U32(event, arg.offset));
      break;
    case Arg::I32:
      lua_pushnumber(L, ui_payload::I32(event, arg.offset));
      break;
    case Arg::S8:
      lua_pushnumber(L, ui_payload::S8(event, arg.offset));
      break;
    case Arg::Str:
      PushText(L, ui_payload::Text(event, arg.offset));
      break;
    case Arg::Pic: {
      const std::string text = ui_payload::Text(event, arg.offset);
      if (text.size() >= kPictureTextMin) {
        PushText(L, text);
      } else {
        lua_pushnumber(L, ui_payload::U32(event, arg.offset - 4u));
      }
      break;
    }
    case Arg::Ids:
      PushText(L, ui_payload::IdList(event, arg.offset, arg.offset2));
      break;
    case Arg::Ids128:
      PushText(L, ui_payload::IdList(event, arg.offset, arg.offset2, kMaxBroadcastIds));
      break;
    case Arg::Avatar:
      // A flag at payload offset 284 chooses between a number at offset 20 and text at offset 24,
      // so scripts receive either type.
      if (ui_payload::U32(event, 284) == 1) {
        lua_pushnumber(L, ui_payload::U32(event, 20));
      } else {
        PushText(L, ui_payload::Text(event, 24));
      }
      break;
  }
}

}  // namespace

void LuaMainDll::LuaListener(void* lua_state, int reference, const UiEvent* event) {
  auto* L = static_cast<lua_State*>(lua_state);
  // Events without a matching row are dropped before the Lua stack is touched.
  const lua_listener::Row* row = lua_listener::FindRow(*event);
  if (row == nullptr) return;
  const int top = lua_gettop(L);
  // Makes room for the function plus one slot per argument spec.
  lua_checkstack(L, static_cast<int>(row->args.size()) + 1);
  // Pushes the function kept under the registry reference, so the arguments land above it.
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  int count = 0;
  for (const lua_listener::ArgSpec& arg : row->args) {
    // The first None ends the argument list, and specs after it are ignored.
    if (arg.kind == lua_listener::Arg::None) break;
    PushArg(L, arg, *event);
    ++count;
  }
  LRT_LuaCall(L, count, 0, u"LuaMainDll::LuaListener");
  // Restores the stack to the height it had on entry, whatever the call left behind.
  lua_settop(L, top);
}
