// Drop data as a Lua value: a userdata that owns a DroppedFiles.
#include "uiengine/DroppedFiles.h"

#include <new>

namespace uiengine {
namespace {

int CollectDropData(lua_State* L) {
  auto* files = static_cast<DroppedFiles*>(lua_touserdata(L, 1));
  files->~DroppedFiles();
  return 0;
}

}  // namespace

void PushDroppedFiles(lua_State* L, std::vector<std::u16string> names) {
  if (L == nullptr) return;
  void* block = lua_newuserdata(L, sizeof(DroppedFiles));
  if (luaL_newmetatable(L, kDropDataClass)) {
    lua_pushcfunction(L, CollectDropData);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // Built only once no Lua call is left that could raise: an error in between would
  // jump past the list and leak it.
  new (block) DroppedFiles(std::move(names));
}

const DroppedFiles* ToDroppedFiles(lua_State* L, int index) {
  void* block = lua_touserdata(L, index);
  if (block == nullptr || lua_islightuserdata(L, index) || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kDropDataClass);
  const bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<const DroppedFiles*>(block) : nullptr;
}

}  // namespace uiengine
