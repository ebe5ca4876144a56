// JSON text handed to the scripts' JsonObj (server answers, saved settings): any text
// decodes or raises a Lua error, never more. What decodes and encodes again must decode
// again, and from then on a round trip keeps the value: numbers settle after their first
// printing, so the comparison starts with the second decode.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "uiengine/lua_runtime.h"

namespace {

// check(text) -> true when the round trip holds; an error inside decode or encode of the
// first value is the input being refused, not a finding.
constexpr const char kCheck[] = R"lua(
local json = JsonObj()
local function same(a, b, depth)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b end
  if depth > 2000 then return false end
  for k, v in pairs(a) do
    if not same(v, b[k], depth + 1) then return false end
  end
  for k in pairs(b) do
    if a[k] == nil then return false end
  end
  return true
end
return function(text)
  local ok, first = pcall(json.decode, text)
  if not ok then return true end
  local written
  ok, written = pcall(json.encode, first)
  if not ok then return true, first end
  local second = json.decode(written)
  local third = json.decode(json.encode(second))
  return same(second, third, 0), first
end
)lua";

// The decoder is a system library without coverage hooks; walking what it made gives the
// fuzzer a signal for every new shape of value (types, nesting, kinds of keys). Each case
// leaves its own mark, so the compiler cannot fold them into one edge.
volatile unsigned g_marks = 0;

void Walk(lua_State* L, int index, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: g_marks = g_marks + (lua_toboolean(L, index) ? 1 : 2); return;
    case LUA_TLIGHTUSERDATA: g_marks = g_marks + 3; return;  // null
    case LUA_TNUMBER: {
      const lua_Number n = lua_tonumber(L, index);
      if (n == std::floor(n)) g_marks = g_marks + 5;
      else if (n < 0) g_marks = g_marks + 7;
      else g_marks = g_marks + 11;
      return;
    }
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0xF0) g_marks = g_marks + 13;
        else if (byte >= 0xE0) g_marks = g_marks + 17;
        else if (byte >= 0x80) g_marks = g_marks + 19;
        else if (byte < 0x20) g_marks = g_marks + 23;
      }
      return;
    }
    case LUA_TTABLE: {
      if (depth >= 16) {  // hit counts grow with size and nesting, which the fuzzer sees too
        g_marks = g_marks + 29;
        return;
      }
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        g_marks = g_marks + (lua_type(L, -2) == LUA_TNUMBER ? 31u : 37u) * static_cast<unsigned>(depth + 1);
        Walk(L, lua_gettop(L), depth + 1);
        lua_pop(L, 1);
      }
      return;
    }
    default: g_marks = g_marks + 41; return;
  }
}

lua_State* g_state = nullptr;
int g_check = LUA_NOREF;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_state = luaL_newstate();
  luaL_openlibs(g_state);
  lua_register(g_state, "JsonObj", uiengine::JsonObjConstructor);
  if (luaL_loadbuffer(g_state, kCheck, sizeof(kCheck) - 1, "json_check") != 0 || lua_pcall(g_state, 0, 1, 0) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(g_state, -1));
    std::abort();
  }
  g_check = luaL_ref(g_state, LUA_REGISTRYINDEX);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lua_State* L = g_state;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_check);
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 2, 0) != 0) {
    std::fprintf(stderr, "written JSON did not read back: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  if (!lua_toboolean(L, -2)) {
    std::fprintf(stderr, "a JSON round trip changed the value\n");
    std::abort();
  }
  Walk(L, lua_gettop(L), 0);
  lua_pop(L, 2);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
