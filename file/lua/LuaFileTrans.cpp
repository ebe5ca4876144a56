// The handles the scripts hold on transfers: made as a transfer is handed to a script,
// found again for its events, and dropped when the script lets go, the manager frees the
// transfer or the host closes its Lua state.
#include "file/lua/LuaFileTrans.h"

#include <algorithm>

#include "file/lua/LuaFileTransShared.h"

namespace lua_file_trans {

void DropHandle(TransferHandle* handle) {
  auto& handles = State().handles;
  auto it = std::find_if(handles.begin(), handles.end(), [&](const auto& h) { return h.get() == handle; });
  if (it == handles.end()) return;
  // Blocks the scripts still keep read as empty from here on.
  uiengine::ForgetObject(State().L, handle);
  for (auto& [name, function] : handle->listeners) function.Release();
  handles.erase(it);
}

namespace {

// Handles of transfers the manager has freed: their blocks read as empty.
void SweepGoneHandles() {
  auto& handles = State().handles;
  std::vector<TransferHandle*> gone;
  for (const auto& handle : handles) {
    if (handle->transfer.expired()) gone.push_back(handle.get());
  }
  for (TransferHandle* handle : gone) DropHandle(handle);
}

}  // namespace

TransferHandle* HandleOf(const std::shared_ptr<TFileMsg>& transfer) {
  for (const auto& handle : State().handles) {
    if (handle->transfer.lock() == transfer) return handle.get();
  }
  return nullptr;
}

void PushTransfer(lua_State* L, const std::shared_ptr<TFileMsg>& transfer) {
  if (transfer == nullptr) {
    lua_pushnil(L);
    return;
  }
  SweepGoneHandles();
  State().L = L;
  TransferHandle* handle = HandleOf(transfer);
  if (handle == nullptr) {
    auto made = std::make_unique<TransferHandle>();
    made->sender = transfer->is_sender();
    made->guid = transfer->guid();
    made->transfer = transfer;
    handle = made.get();
    State().handles.push_back(std::move(made));
  }
  LRT_PushObject(L, handle->sender ? kFileSenderClassName : kFileRecverClassName, handle);
}

}  // namespace lua_file_trans

void ForgetLuaTransferHandles() {
  lua_file_trans::LuaFileState& state = lua_file_trans::State();
  while (!state.handles.empty()) lua_file_trans::DropHandle(state.handles.back().get());
  for (auto& function : state.manager_functions) function->Release();
  state.manager_functions.clear();
  state.L = nullptr;
}
