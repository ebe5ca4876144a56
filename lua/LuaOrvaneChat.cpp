// The Lua methods of "Orvane.Chat.Class": one conversation's sends, pages, counts,
// unread records, export and listeners. UI thread.
#include <cstdio>
#include <ctime>
#include <memory>

#include "lua/ChatEnvironment.h"
#include "lua/ChatRecordStore.h"
#include "lua/LuaOrvaneChatFactory.h"
#include "lua/chat_export.h"
#include "lua/chat_registrations.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_values.h"

namespace lua {
namespace {

OrvaneChat* Chat(lua_State* L) { return static_cast<OrvaneChat*>(uiengine::ObjectAt(L, 1, kChatClassName)); }

// The conversation as its queries name it: personal chats by the bound peer.
ConversationKey KeyOf(const OrvaneChat& chat) {
  const int kind = chat.kind();
  return {kind, kind == 1 ? chat.GetBoundPeerId() : chat.GetPeerId(), kind == 3 ? chat.GetCurrentEnterpriseId() : 0};
}

// SendText(text, time) -> true | nil without a chat object
int SendText(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  const std::string text = TextArg(L, 2);
  const std::int64_t time = IdFromScript(lua_tonumber(L, 3));
  const std::int64_t offset = chat->env().TimeOffset();
  const int sent = chat->SendText(text, static_cast<std::uint64_t>(time - offset));
  lua_pushboolean(L, sent != 0);
  return 1;
}

int SendCustomerChat(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) return 0;
  const std::string text = TextArg(L, 2);
  chat->SendCustomerChat(text);
  return 0;
}

int GetTotalRecordCount(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  std::int64_t n = -1;
  if (chat != nullptr) {
    std::string error;
    n = chat->store().TotalCount(chat->env().ChatRecordPath(), KeyOf(*chat), &error);
    if (n < 0) LOG(LS_ERROR) << "Get total record count error:" << error;
  }
  lua_pushnumber(L, static_cast<lua_Number>(n));
  return 1;
}

// GetChatRecords(offset, count) -> rows oldest first, or nil
int GetChatRecords(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) return 0;
  const int offset = IntFromScript(lua_tonumber(L, 2));
  const int count = IntFromScript(lua_tonumber(L, 3));
  const std::uint32_t started = talk_base::ClockMilliseconds();
  std::string error;
  const std::optional<std::vector<ChatRecordRow>> rows =
      chat->store().Page(chat->env().ChatRecordPath(), KeyOf(*chat), offset, count, &error);
  if (rows) {
    LOG(LS_INFO) << "GetChatRecords sucess! cost time: " << talk_base::MillisecondsSince(started) << " us";
  } else {
    LOG(LS_ERROR) << "Get all record count error:" << error;
  }
  PushChatRows(L, rows, false);
  return 1;
}

int GetUnreadChatRecordCount(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) return 0;
  const bool flag = lua_toboolean(L, 2) != 0;
  const std::uint32_t started = talk_base::ClockMilliseconds();
  std::string error;
  const std::int64_t n = chat->store().UnreadCount(chat->env().ChatRecordPath(), KeyOf(*chat), flag, &error);
  if (n < 0) {
    LOG(LS_ERROR) << "Get unread record count failed! error:" << error;
  } else {
    LOG(LS_INFO) << "GetUnreadChatRecordCount sucess! cost time: " << talk_base::MillisecondsSince(started) << " us";
  }
  lua_pushnumber(L, static_cast<lua_Number>(n));
  return 1;
}

int GetUnreadChatRecords(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) return 0;
  const int count = IntFromScript(lua_tonumber(L, 2));
  const int second = IntFromScript(lua_tonumber(L, 3));
  std::string error;
  const std::optional<std::vector<ChatRecordRow>> rows =
      chat->store().UnreadRecords(chat->env().ChatRecordPath(), KeyOf(*chat), count, second, &error);
  if (!rows) LOG(LS_ERROR) << "GetUnreadChatRecords failed! error:" << error;
  PushChatRows(L, rows, false);
  return 1;
}

int ExportChatRecord(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) {
    lua_pushboolean(L, 0);
    return 1;
  }
  const std::string path = TextArg(L, 2);
  const bool done = ExportConversation(chat->env(), chat->store(), KeyOf(*chat), path);
  lua_pushboolean(L, done ? 1 : 0);
  return 1;
}

int OnEvent(lua_State* L) {
  OrvaneChat* chat = Chat(L);
  if (chat == nullptr) return 0;
  ChatListener listener;
  if (!ReadChatListener(L, &listener)) return 0;
  chat->AttachListener(listener);
  return 0;
}

const LRT_MethodEntry kChatMethods[] = {
    {"SendText", SendText, nullptr},
    {"SendCustomerChat", SendCustomerChat, nullptr},
    {"GetTotalRecordCount", GetTotalRecordCount, nullptr},
    {"ExportChatRecord", ExportChatRecord, nullptr},
    {"GetChatRecords", GetChatRecords, nullptr},
    {"GetUnreadChatRecordCount", GetUnreadChatRecordCount, nullptr},
    {"GetUnreadChatRecords", GetUnreadChatRecords, nullptr},
    {"OnEvent", OnEvent, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace
}  // namespace lua

void RegisterChatClass(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterClass(env, lua::kChatClassName, lua::kChatMethods, nullptr, 0);
}
