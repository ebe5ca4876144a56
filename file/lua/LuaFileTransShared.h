// What the files of the scripts' file transfer share: the handles scripts hold on
// transfers, the functions they attach, and the state that keeps both.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file/TFileMsg.h"
#include "uiengine/lua_runtime.h"

namespace lua_file_trans {

// A function a script attached, kept by its registry reference until the state closes
// or its owner goes.
struct LuaFunction {
  lua_State* L = nullptr;
  int reference = LUA_NOREF;
  bool alive = true;

  // Pushes the function; false when the state it belongs to has closed.
  bool Push() const {
    if (!alive || L == nullptr) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    return true;
  }
  void Release() {
    if (alive && L != nullptr) luaL_unref(L, LUA_REGISTRYINDEX, reference);
    alive = false;
  }
};

// What a script's block of a send or receive object holds.
struct TransferHandle {
  bool sender = false;
  std::string guid;
  std::weak_ptr<TFileMsg> transfer;
  bool connected = false;  // a "connect" came: a stop now stops, it no longer cancels
  std::map<std::string, LuaFunction> listeners;
};

// The handles and the manager's listeners; touched on the UI thread only.
struct LuaFileState {
  std::vector<std::unique_ptr<TransferHandle>> handles;
  std::vector<std::shared_ptr<LuaFunction>> manager_functions;
  lua_State* L = nullptr;  // the state the handles were pushed into
};

inline LuaFileState& State() {
  static LuaFileState state;
  return state;
}

void DropHandle(TransferHandle* handle);
TransferHandle* HandleOf(const std::shared_ptr<TFileMsg>& transfer);
void PushTransfer(lua_State* L, const std::shared_ptr<TFileMsg>& transfer);

}  // namespace lua_file_trans
