// Helpers of the store object's Lua methods, shared by the files that hold them. UI
// thread only.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "app/store/LuaSqlite.h"
#include "app/store/OrvaneSqlite.h"
#include "uiengine/lua_runtime.h"

namespace lua_sqlite {

// The store of a bound method (null: give no result), after luaL_checkudata.
inline OrvaneSqlite* BoundStore(lua_State* L) {
  return static_cast<OrvaneSqlite*>(uiengine::ObjectAt(L, 1, kSqliteClassName));
}

// The store of a method that does not check its self argument: the object's own when
// self is one, else the process's.
inline OrvaneSqlite* AnyStore(lua_State* L) {
  void* store = nullptr;
  if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
    luaL_getmetatable(L, kSqliteClassName);
    if (lua_rawequal(L, -1, -2)) store = *static_cast<void**>(lua_touserdata(L, 1));
    lua_pop(L, 2);
  }
  return store != nullptr ? static_cast<OrvaneSqlite*>(store) : &OrvaneSqlite::instance();
}

// The methods over the organisation's lists and the broadcast notices.
int GetGroupBasicInfo(lua_State* L);
int GetGroupMemberList(lua_State* L);
int SelectGroupBasicInfo(lua_State* L);
int GetEnterpriseInfo(lua_State* L);
int GetEnterpriseDeptInfo(lua_State* L);
int GetEnterpriseMembersInfo(lua_State* L);
int GetEnterpriseBroadCast(lua_State* L);
int GetSendEnterprsieBroadCast(lua_State* L);
int InsertEnterpriseBroadCast(lua_State* L);
int DeleteEnterpriseBroadCast(lua_State* L);
int DelEnterpriseAllBroadCast(lua_State* L);

}  // namespace lua_sqlite
