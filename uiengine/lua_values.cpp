/*
 * Reads a Lua table of ids into a vector and writes a vector back as an array, through the
 * header's single-value converters.
 */
#include "uiengine/lua_values.h"

namespace uiengine {

std::vector<std::uint64_t> IdTable(lua_State* L, int index) {
  std::vector<std::uint64_t> ids;
  if (!lua_istable(L, index)) return ids;
  // A relative index would shift once the key is pushed, so it is made absolute: -1 with 3 values
  // on the stack becomes 3.
  const int table = index < 0 ? lua_gettop(L) + index + 1 : index;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    ids.push_back(IdArg(L, -1));
    lua_pop(L, 1);
  }
  return ids;
}

void PushIdArray(lua_State* L, const std::vector<std::uint64_t>& ids) {
  lua_createtable(L, static_cast<int>(ids.size()), 0);
  int index = 0;
  for (const std::uint64_t id : ids) {
    PushId(L, id);
    lua_rawseti(L, -2, ++index);
  }
}

}  // namespace uiengine
