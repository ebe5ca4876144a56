// The scripts' send and receive objects ("Orvane.SENDER.MyClass", "Orvane.RECVER.MyClass"):
// their methods, and the transfers' events handed to the functions scripts attached.
#include "file/lua/LuaFileTrans.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "file/FileManager.h"
#include "file/lua/LuaFileTransShared.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/lua_values.h"

namespace lua_file_trans {
namespace {

// The block at stack index 1, read as a TransferHandle; null when it is not of the given class.
TransferHandle* HandleAt(lua_State* L, const char* class_name) {
  return static_cast<TransferHandle*>(uiengine::ObjectAt(L, 1, class_name));
}

// The transfer behind the block at 1; null when the script dropped it or the manager
// freed it.
template <class T>
std::shared_ptr<T> TransferAt(lua_State* L, const char* class_name, TransferHandle** handle_out = nullptr) {
  // The handle is reported even when its transfer is gone; callers only test the returned pointer.
  TransferHandle* handle = HandleAt(L, class_name);
  if (handle == nullptr) return nullptr;
  if (handle_out != nullptr) *handle_out = handle;
  // The static cast relies on the class name: sender blocks must hold a SendFileObj, and receiver
  // blocks a RecvFileObj.
  return std::static_pointer_cast<T>(handle->transfer.lock());
}

// Case-insensitive: each character of the reason is lowered and compared with the lowercase
// constant. "No Error" matches, while "no error " fails on length.
bool IsNoError(const std::string& reason) {
  static const std::string kNoError = "no error";
  return reason.size() == kNoError.size() &&
         std::equal(reason.begin(), reason.end(), kNoError.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}


// object:OnEvent(name, fn), for both transfer classes.
int TransferOnEvent(lua_State* L, const char* class_name) {
  // Only the handle is needed, so listeners can be attached even after the manager has freed the
  // transfer.
  TransferHandle* handle = HandleAt(L, class_name);
  if (handle == nullptr || lua_type(L, 3) != LUA_TFUNCTION) return 0;
  const std::string name = TextArg(L, 2);
  if (name == "messagecome") return 0;
  lua_pushvalue(L, 3);
  LuaFunction function{L, luaL_ref(L, LUA_REGISTRYINDEX)};
  // One function per event name. A second OnEvent("progress", g) releases the reference of the
  // earlier function and keeps g.
  auto [it, added] = handle->listeners.emplace(name, function);
  if (!added) {
    it->second.Release();
    it->second = function;
  }
  return 0;
}

int TransferDeleteSelf(lua_State* L, const char* class_name) {
  if (TransferHandle* handle = HandleAt(L, class_name)) DropHandle(handle);
  return 0;
}

// ---- Orvane.SENDER.MyClass

int SenderSendFile(lua_State* L) {
  auto send = TransferAt<SendFileObj>(L, kFileSenderClassName);
  if (send == nullptr) return 0;
  // A result of 1 reads as true and any other as false; nothing is returned when the transfer is
  // gone.
  lua_pushboolean(L, send->SendOnlineFile() == 1);
  return 1;
}

int SenderSendOfflineFile(lua_State* L) {
  auto send = TransferAt<SendFileObj>(L, kFileSenderClassName);
  if (send == nullptr) return 0;
  lua_pushboolean(L, send->SendOfflineFile() == 1);
  return 1;
}

int SenderStop(lua_State* L) {
  TransferHandle* handle = nullptr;
  auto send = TransferAt<SendFileObj>(L, kFileSenderClassName, &handle);
  if (send == nullptr) return 0;
  // The reason and code are only logged. Which call runs depends only on whether a "connect" came:
  // before it the send is cancelled with CancelSend(true), after it StopSend runs.
  const bool no_error = IsNoError(TextArg(L, 2));
  const int code = lua_isnumber(L, 3) ? IntFromScript(lua_tonumber(L, 3)) : 0;
  LOG(LS_INFO) << "file: stop send " << send->guid() << ", no error=" << no_error << ", code=" << code;
  const int rc = handle->connected ? send->StopSend() : send->CancelSend(true);
  lua_pushboolean(L, rc == 1);
  return 1;
}

// Nothing in a send waits for the user's answer any more: the choice is logged.
int SenderSetUserChoice(lua_State* L) {
  auto send = TransferAt<SendFileObj>(L, kFileSenderClassName);
  if (send == nullptr) return 0;
  // Logged only when argument 3 is a number equal to 0; the script gets no values either way.
  if (lua_isnumber(L, 3) && IntFromScript(lua_tonumber(L, 3)) == 0) {
    LOG(LS_INFO) << "file: user choice " << (lua_toboolean(L, 2) != 0) << " for " << send->guid();
  }
  return 0;
}

int SenderOnEvent(lua_State* L) { return TransferOnEvent(L, kFileSenderClassName); }
int SenderDeleteSelf(lua_State* L) { return TransferDeleteSelf(L, kFileSenderClassName); }

const LRT_MethodEntry kSenderMethods[] = {
    {"SendFile", SenderSendFile, nullptr},
    {"SendOfflineFile", SenderSendOfflineFile, nullptr},
    {"Stop", SenderStop, nullptr},
    {"SetUserChoice", SenderSetUserChoice, nullptr},
    {"OnEvent", SenderOnEvent, nullptr},
    {"DeleteSelf", SenderDeleteSelf, nullptr},
    {nullptr, nullptr, nullptr},
};

// ---- Orvane.RECVER.MyClass

void PushPathResult(lua_State* L, int started, const std::string& final_path, const std::string& given) {
  // The reported path is used only when the start returned 1 and filled it; otherwise the given
  // path is echoed. Given "/d/x.txt", a start returning 1 with "/d/x(1).txt" yields that, and a
  // start returning 0 yields "/d/x.txt".
  const std::string& path = started == 1 && !final_path.empty() ? final_path : given;
  lua_pushlstring(L, path.data(), path.size());
}

int RecverStartRecvFile(lua_State* L) {
  auto recv = TransferAt<RecvFileObj>(L, kFileRecverClassName);
  if (recv == nullptr) return 0;
  const std::string path = TextArg(L, 2);
  std::string final_path;
  const int rc = recv->StartRecvFile(path, &final_path);
  PushPathResult(L, rc, final_path, path);
  return 1;
}

int RecverStartRecvOfflineFile(lua_State* L) {
  auto recv = TransferAt<RecvFileObj>(L, kFileRecverClassName);
  if (recv == nullptr) return 0;
  const std::string path = TextArg(L, 2);
  // Any truthy argument 3 asks for a rename.
  const bool rename = lua_toboolean(L, 3) != 0;
  std::string final_path;
  const int rc = recv->DownloadOffline(path, rename, &final_path);
  PushPathResult(L, rc, final_path, path);
  return 1;
}

int RecverRefuseRecvFile(lua_State* L) {
  auto recv = TransferAt<RecvFileObj>(L, kFileRecverClassName);
  // Always refuses with false, unlike Stop, which passes whether its code was nonzero.
  if (recv != nullptr) recv->RefuseRecv(false);
  return 0;
}

int RecverDownloadNext(lua_State* L) {
  auto recv = TransferAt<RecvFileObj>(L, kFileRecverClassName);
  if (recv != nullptr) recv->DownloadNextStop();
  return 0;
}

int RecverStop(lua_State* L) {
  TransferHandle* handle = nullptr;
  auto recv = TransferAt<RecvFileObj>(L, kFileRecverClassName, &handle);
  if (recv == nullptr) return 0;
  const bool no_error = IsNoError(TextArg(L, 2));
  const int code = lua_isnumber(L, 3) ? IntFromScript(lua_tonumber(L, 3)) : 0;
  LOG(LS_INFO) << "file: stop recv " << recv->guid() << ", no error=" << no_error << ", code=" << code;
  // Before a "connect", Stop("no error", 3) calls RefuseRecv(true) and a code of 0 calls
  // RefuseRecv(false). After a "connect", StopRecv runs whatever the code.
  const int rc = handle->connected ? recv->StopRecv() : recv->RefuseRecv(code != 0);
  lua_pushboolean(L, rc == 1);
  return 1;
}

int RecverDeleteOfflineFile(lua_State* L) {
  auto recv = TransferAt<RecvFileObj>(L, kFileRecverClassName);
  if (recv != nullptr) recv->DeleteOfflineFile();
  return 0;
}

int RecverOnEvent(lua_State* L) { return TransferOnEvent(L, kFileRecverClassName); }
int RecverDeleteSelf(lua_State* L) { return TransferDeleteSelf(L, kFileRecverClassName); }

const LRT_MethodEntry kRecverMethods[] = {
    {"StartRecvFile", RecverStartRecvFile, nullptr},
    {"StartRecvOfflineFile", RecverStartRecvOfflineFile, nullptr},
    {"RefuseRecvFile", RecverRefuseRecvFile, nullptr},
    {"DownloadNext", RecverDownloadNext, nullptr},
    {"Stop", RecverStop, nullptr},
    {"DeleteOfflineFile", RecverDeleteOfflineFile, nullptr},
    {"OnEvent", RecverOnEvent, nullptr},
    {"DeleteSelf", RecverDeleteSelf, nullptr},
    {nullptr, nullptr, nullptr},
};

// ---- the transfers' events

void PushNumber(lua_State* L, double value) { lua_pushnumber(L, value); }

// Events with no function attached under their name are dropped. The default of one argument
// covers "connect", "complete", "checkfiles" and any other name.
void CallTransferListener(TransferHandle& handle, const FileEvent& event) {
  auto it = handle.listeners.find(event.name);
  if (it == handle.listeners.end()) return;
  lua_State* L = it->second.L;
  if (!it->second.Push()) return;
  const char* prefix = handle.sender ? "LuaFileSender" : "LuaFileRecver";
  int nargs = 1;
  std::string context;
  const char* failure = "fail: lua call. error=%d\n";
  if (event.name == "progress") {
    PushNumber(L, event.progress.offset_high);
    PushNumber(L, event.progress.offset_low);
    PushNumber(L, event.progress.speed);
    PushNumber(L, event.progress.count);
    nargs = 4;
    // Progress and checkfiles contexts use the prefix plus "000::"; other events use the prefix,
    // "::" and the event name.
    context = std::string(prefix) + "000::progress";
    failure = handle.sender ? "fail: lua call. progress error=%d\n" : "lua call. progress error=%d\n";
  } else if (event.name == "checkfiles") {
    PushNumber(L, event.code);
    context = std::string(prefix) + "000::checkfiles";
    failure = "file: lua call. checkfiles error=%d\n";
  } else {
    PushNumber(L, event.code);  // "connect": the word, "complete": the notice
    context = std::string(prefix) + "::" + event.name;
  }
  const int rc = LRT_LuaCall(L, nargs, 0, talk_base::Utf8ToUtf16(context).c_str());
  if (rc != 0) {
    char line[64];
    // The chosen format is printed with the error code into 64 bytes; snprintf cuts off anything
    // longer.
    std::snprintf(line, sizeof line, failure, rc);
    LOG(LS_ERROR) << line;
  }
}

void OnTransferEvent(const FileEvent& event) {
  // Events without a transfer are ignored, as are events for transfers that no script handle
  // holds.
  if (event.transfer == nullptr) return;
  TransferHandle* handle = HandleOf(event.transfer);
  if (handle == nullptr) return;
  // Set before the listener runs, so a Stop called from the "connect" listener already stops
  // rather than cancels.
  if (event.name == "connect") handle->connected = true;
  CallTransferListener(*handle, event);
}

}  // namespace
}  // namespace lua_file_trans

// Installs OnTransferEvent as the manager's sink for transfer events.
void RouteTransferEventsToLua(FileManager& manager) { manager.SetTransferEventSink(lua_file_trans::OnTransferEvent); }

void RegisterRecverClass(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterClass(env, kFileRecverClassName, lua_file_trans::kRecverMethods, nullptr, 0);
}

void RegisterSenderClass(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterClass(env, kFileSenderClassName, lua_file_trans::kSenderMethods, nullptr, 0);
}

