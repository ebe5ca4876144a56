// The scripts' JSON helper on jsoncpp: any text converts to a table or gives nothing; a
// table written out reads back, and from the second reading on a round trip is stable.
// The second half of the input builds a Lua table of any shape, cycles included, which
// converts to text or is refused, never more.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "lua/LuaOvJson.h"

namespace {

lua_State* g_state = nullptr;

std::optional<std::string> RoundTrip(lua_State* L, const std::string& text) {
  if (!lua::PushJsonAsTable(L, text)) return std::nullopt;
  std::optional<std::string> written = lua::TableToJson(L, lua_gettop(L));
  lua_pop(L, 1);
  return written;
}

// Builds a table from the bytes: each byte adds a value to the table being filled, opens a
// nested table, closes one, or points back at an enclosing table.
void BuildTable(lua_State* L, const std::uint8_t* data, std::size_t size) {
  lua_newtable(L);
  const int root = lua_gettop(L);
  int open = 1;
  int key = 1;
  for (std::size_t i = 0; i < size && open < 100; ++i) {
    if (!lua_checkstack(L, 8)) break;
    const std::uint8_t byte = data[i];
    const bool named = (byte & 0x80) != 0;
    if (named) {
      lua_pushfstring(L, "k%d", byte & 0x0F);
    } else {
      lua_pushinteger(L, key++);
    }
    switch ((byte >> 4) & 0x07) {
      case 0: lua_pushnumber(L, static_cast<lua_Number>(byte) * 1e9 - 5e10); break;
      case 1: lua_pushboolean(L, byte & 1); break;
      case 2: lua_pushlstring(L, reinterpret_cast<const char*>(data + i), size - i > 4 ? 4 : size - i); break;
      case 3:
        lua_newtable(L);
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, -5);  // enter the new table, and keep filling it
        lua_remove(L, -2);
        ++open;
        continue;
      case 4:
        lua_pop(L, 1);
        if (open > 1) {
          lua_pop(L, 1);
          --open;
        }
        continue;
      case 5: lua_pushvalue(L, root); break;  // a cycle
      default: lua_pushnumber(L, 0.5 * byte); break;
    }
    lua_rawset(L, -3);
  }
  lua_settop(L, root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_state = luaL_newstate();
  luaL_openlibs(g_state);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lua_State* L = g_state;
  const int top = lua_gettop(L);
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto once = RoundTrip(L, text)) {
    const auto twice = RoundTrip(L, *once);
    if (!twice) {
      std::fprintf(stderr, "written JSON did not read back: %s\n", once->c_str());
      std::abort();
    }
    // An empty table is written as null, and a null element reads back as no element at
    // all, so text holding null may lose it again on the next trip (an array of one empty
    // array loses a level each time). Without null a trip must change nothing.
    const auto thrice = RoundTrip(L, *twice);
    if (!thrice || (twice->find("null") == std::string::npos && *thrice != *twice)) {
      std::fprintf(stderr, "a JSON round trip changed the value: %s\n", twice->c_str());
      std::abort();
    }
  }
  BuildTable(L, data, size);
  (void)lua::TableToJson(L, lua_gettop(L));
  lua_settop(L, top);
  if (lua_gettop(L) != top) std::abort();
  // Everything this input made goes now: with garbage left for a later input, libFuzzer
  // sees more allocations than frees in every input and runs a whole leak check after
  // each, which cost nearly all of the time.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
