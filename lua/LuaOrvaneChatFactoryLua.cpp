// The Lua methods of "Orvane.Chat.Obj" (class "Orvane.Chat.Factory").
#include "uiengine/lua_values.h"
#include "lua/LuaOrvaneChatFactory.h"
#include "lua/chat_registrations.h"

namespace lua {
namespace {

// The registry's getter for the global object. Its argument is ignored, and each call hands back
// LuaOrvaneChatFactory::GetInstance(), so every script shares one factory.
void* GetFactory(void*) { return LuaOrvaneChatFactory::GetInstance(); }

// Reads slot 1, the object in an obj:Method() call, checked against kChatFactoryClassName. Every
// method below stops with no results when this gives nullptr, so a call that is not a method call,
// or is made on the wrong object, yields nothing.
LuaOrvaneChatFactory* Factory(lua_State* L) {
  return static_cast<LuaOrvaneChatFactory*>(uiengine::ObjectAt(L, 1, kChatFactoryClassName));
}

using uiengine::IdArg;

// CreateInstance(kind, peer) -> chat object
int CreateInstance(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  // lua_tonumber gives 0 for a missing or non-numeric argument, so an absent kind reaches the
  // factory as IntFromScript(0) rather than failing. The same holds for every numeric slot below.
  const int kind = IntFromScript(lua_tonumber(L, 2));
  const std::uint64_t peer = IdArg(L, 3);
  OrvaneChat* chat = factory->CreateInstance(kind, peer);
  LRT_PushObject(L, kChatClassName, chat);  // nil when it could not be made
  return 1;
}

// Takes the same (kind, peer) slots as CreateInstance. It pushes nothing, so the script cannot
// tell whether a chat existed for that pair.
int DestroyInstance(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  const int kind = IntFromScript(lua_tonumber(L, 2));
  const std::uint64_t peer = IdArg(L, 3);
  factory->DestroyInstance(kind, peer);
  return 0;
}

// -> {{id, type, num, message, lasttime}, ...}
int GetChatMessageStatus(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  const std::vector<LuaOrvaneChatFactory::ChatItemStatus> statuses = factory->UnreadStatuses();
  // The outer table is pre-sized to the status count, and each row is a five-field record.
  // lua_rawseti with ++i appends the rows as 1, 2, ... in the vector's order. No statuses gives an
  // empty table, not nil.
  lua_createtable(L, static_cast<int>(statuses.size()), 0);
  int i = 0;
  for (const auto& status : statuses) {
    lua_createtable(L, 0, 5);
    PushId(L, status.key.peer);
    lua_setfield(L, -2, "id");
    lua_pushinteger(L, status.key.kind);
    lua_setfield(L, -2, "type");
    lua_pushinteger(L, status.unread);
    lua_setfield(L, -2, "num");
    PushText(L, status.last_message);
    lua_setfield(L, -2, "message");
    // The time becomes a Lua float, so values above 2^53 are rounded.
    lua_pushnumber(L, static_cast<lua_Number>(status.last_time));
    lua_setfield(L, -2, "lasttime");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int GetUserId(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  PushId(L, factory->CurrentUserId());
  return 1;
}

// GetRecentChatRecord(kind, peer, offset, count) -> rows newest first, or nil
int GetRecentChatRecord(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  // The arguments follow the method object: kind (2), peer (3), offset (4), count (5).
  const int kind = IntFromScript(lua_tonumber(L, 2));
  const std::uint64_t peer = IdArg(L, 3);
  const int offset = IntFromScript(lua_tonumber(L, 4));
  const int count = IntFromScript(lua_tonumber(L, 5));
  const std::optional<std::vector<ChatRecordRow>> rows = factory->GetRecentChatRecord(kind, peer, offset, count);
  PushChatRows(L, rows, true);
  return 1;
}

int SetRecentContacts(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  const int type = IntFromScript(lua_tonumber(L, 2));
  // Unlike IdArg in the other methods, the peer here is read through IdFromScript as a signed
  // 64-bit value.
  const std::int64_t peer = IdFromScript(lua_tonumber(L, 3));
  const std::optional<std::int64_t> id = factory->SetRecentContacts(type, peer);
  // The new id is returned as a Lua number; nil when the factory gives no id.
  if (id) {
    lua_pushnumber(L, static_cast<lua_Number>(*id));
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int GetRecentContacts(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  const std::optional<std::vector<RecentContact>> contacts = factory->GetRecentContacts();
  // Both "no list" and "empty list" give nil, so scripts cannot tell them apart.
  // GetChatMessageStatus, by contrast, returns an empty table.
  if (!contacts || contacts->empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, static_cast<int>(contacts->size()), 0);
  int i = 0;
  for (const RecentContact& contact : *contacts) {
    lua_createtable(L, 0, 3);
    // The id fields go out as plain Lua numbers, not through PushId.
    lua_pushnumber(L, static_cast<lua_Number>(contact.id));
    lua_setfield(L, -2, "id");
    lua_pushinteger(L, contact.type);
    lua_setfield(L, -2, "type");
    lua_pushnumber(L, static_cast<lua_Number>(contact.peer_id));
    lua_setfield(L, -2, "peerid");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int DelRecentContacts(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  const int type = IntFromScript(lua_tonumber(L, 2));
  const std::int64_t peer = IdFromScript(lua_tonumber(L, 3));
  const bool done = factory->DelRecentContacts(type, peer);
  lua_pushboolean(L, done ? 1 : 0);
  return 1;
}

// OnEvent(name, function) -> true added | false name taken | nothing when no function
int OnEvent(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  ChatListener listener;
  // When no listener could be read from the arguments, nothing is returned and the factory is left
  // untouched.
  if (!ReadChatListener(L, &listener)) return 0;
  const bool added = factory->AttachListener(listener);
  lua_pushboolean(L, added ? 1 : 0);
  return 1;
}

int GetCustomerServiceId(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  PushId(L, factory->GetCustomerServiceId());
  return 1;
}

int IsCustomerServiceId(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  const std::uint64_t id = IdArg(L, 2);
  lua_pushboolean(L, factory->IsCustomerServiceId(id) ? 1 : 0);
  return 1;
}

int GetDefaultCustomerServiceId(lua_State* L) {
  // The self check is kept even though the default id does not depend on the factory, so that a
  // bad call gives nothing here as it does elsewhere.
  if (Factory(L) == nullptr) return 0;
  PushId(L, kDefaultCustomerServiceId);
  return 1;
}

int MySelfIsCusromerService(lua_State* L) {
  LuaOrvaneChatFactory* factory = Factory(L);
  if (factory == nullptr) return 0;
  lua_pushboolean(L, factory->SelfIsCustomerService() ? 1 : 0);
  return 1;
}

// The names in this table are the method names scripts call; renaming a C++ function does not
// change them. The all-null entry ends the table and must stay last.
const LRT_MethodEntry kFactoryMethods[] = {
    {"CreateInstance", CreateInstance, nullptr},
    {"DestroyInstance", DestroyInstance, nullptr},
    {"GetChatMessageStatus", GetChatMessageStatus, nullptr},
    {"GetUserId", GetUserId, nullptr},
    {"GetRecentChatRecord", GetRecentChatRecord, nullptr},
    {"SetRecentContacts", SetRecentContacts, nullptr},
    {"GetRecentContacts", GetRecentContacts, nullptr},
    {"DelRecentContacts", DelRecentContacts, nullptr},
    {"OnEvent", OnEvent, nullptr},
    {"GetCustomerServiceId", GetCustomerServiceId, nullptr},
    {"IsCustomerServiceId", IsCustomerServiceId, nullptr},
    {"GetDefaultCustomerServiceId", GetDefaultCustomerServiceId, nullptr},
    {"MySelfIsCusromerService", MySelfIsCusromerService, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace
}  // namespace lua

void RegisterChatObj(LRT_Env* env) {
  if (env == nullptr) return;
  // The object is registered under the same class name that Factory checks for in slot 1.
  LRT_RegisterGlobalObj(env, {lua::GetFactory, nullptr, lua::kChatFactoryObjName, lua::kChatFactoryClassName,
                              lua::kFactoryMethods, nullptr});
}
