/*
 * Gives Lua scripts the notice store through one global object and checks that store at each
 * login. A process-wide slot guarded by a mutex holds optional providers for the data root, user
 * id and change sink. StoreFor copies them under the lock, falls back to the program's defaults,
 * and builds a fresh OvNotice for each call. Each script method checks that argument 1 is the
 * notice object, reads its arguments from index 2, calls the store and pushes the result.
 */
#include "app/notice/LuaOvNotice.h"

#include <mutex>
#include <optional>
#include <utility>

#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_values.h"

using namespace uiengine;

namespace {

struct SourceSlot {
  std::mutex mutex;  // the check runs on the client thread while scripts may call
  NoticeStoreSource source;
};

SourceSlot& Slot() {
  static auto* slot = new SourceSlot;  // never destroyed: a login may still check at exit
  return *slot;
}

// The default change sink forwards the kind as a 4-byte integer to the main object. It does
// nothing while no main object exists.
void TellMainObject(int kind) {
  MainDll* main = MainDll::GetInstance();
  if (main == nullptr) return;
  const std::int32_t bytes = kind;
  main->SendUiMessage(kSysNoticeEvent, &bytes, sizeof bytes);
}

// Copies the source under the lock and calls its providers only after releasing it, so a provider
// that takes the slot's lock itself cannot deadlock on the non-recursive mutex.
OvNotice StoreFor(std::uint64_t user_id) {
  NoticeStoreSource source;
  {
    std::scoped_lock guard(Slot().mutex);
    source = Slot().source;
  }
  std::string root = source.data_root ? source.data_root() : talk_base::GetDataRootA();
  OvNotice::ChangeSink changed = source.changed ? std::move(source.changed) : TellMainObject;
  return OvNotice(std::move(root), user_id, std::move(changed));
}

struct NoticeObject {};

// Every registration gets the same empty static object; the methods keep no state in it.
void* GetNoticeObject(void*) {
  static NoticeObject object;
  return &object;
}

// A method called with a dot instead of a colon has no notice object at index 1, so it returns
// nothing to the script.
bool HasObject(lua_State* L) { return uiengine::ObjectAt(L, 1, kNoticeClassName) != nullptr; }

void PushRow(lua_State* L, const NoticeRow& row) {
  lua_createtable(L, 0, 6);
  SetInteger(L, "id", row.id);
  SetInteger(L, "struct_id", row.struct_id);
  SetInteger(L, "user_id", row.owner_id);  // the owner under this key for every kind
  SetInteger(L, "isRead", row.is_read);
  SetInteger(L, "msgTime", row.msg_time);
  SetText(L, "jsonStr", std::string_view(row.json));
}

// notice:GetNotice(kind, limit) -> rows newest first, or nil
int GetNotice(lua_State* L) {
  if (!HasObject(L)) return 0;
  const int kind = IntFromScript(L, 2);
  const int limit = IntFromScript(L, 3);
  const auto rows = CurrentNoticeStore().GetNotice(kind, limit);
  if (!rows) {
    lua_pushnil(L);
    return 1;
  }
  // Lua arrays start at 1, and the rows keep the store's order. An empty result still gives an
  // empty table, not nil.
  lua_createtable(L, static_cast<int>(rows->size()), 0);
  int index = 1;
  for (const NoticeRow& row : *rows) {
    PushRow(L, row);
    lua_rawseti(L, -2, index++);
  }
  return 1;
}

// notice:GetLastNotice(kind) -> row, or nil
int GetLastNotice(lua_State* L) {
  if (!HasObject(L)) return 0;
  const int kind = IntFromScript(L, 2);
  const auto row = CurrentNoticeStore().GetLastNotice(kind);
  if (row) {
    PushRow(L, *row);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// notice:GetUnReadCount(kind) -> count, or -1
int GetUnReadCount(lua_State* L) {
  if (!HasObject(L)) return 0;
  const int kind = IntFromScript(L, 2);
  const int count = CurrentNoticeStore().GetUnReadCount(kind);
  lua_pushinteger(L, count);
  return 1;
}

// notice:InsertNotice(kind, struct_id, owner, isRead, msgTime, jsonStr) -> id, done
int InsertNotice(lua_State* L) {
  if (!HasObject(L)) return 0;
  NoticeInsert notice;
  notice.kind = IntFromScript(L, 2);
  notice.struct_id = IntFromScript(L, 3);
  notice.owner_id = static_cast<std::uint64_t>(IdFromScript(L, 4));
  // By Lua truthiness, anything but nil and false marks the notice read, including the number 0.
  notice.is_read = lua_toboolean(L, 5) ? 1 : 0;
  notice.msg_time = IdFromScript(L, 6);
  notice.json = TextArg(L, 7);
  // Stays -1 if the store fails before setting it. On a repeat, the store fills in the stored
  // row's id and done is still true.
  std::int64_t id = -1;
  const int done = CurrentNoticeStore().InsertNotice(notice, &id);
  lua_pushnumber(L, static_cast<lua_Number>(id));
  lua_pushboolean(L, done == 1 ? 1 : 0);
  return 2;
}

// notice:UpdateNotice(kind, id, isRead, jsonStr)
int UpdateNotice(lua_State* L) {
  if (!HasObject(L)) return 0;
  const int kind = IntFromScript(L, 2);
  const std::int64_t id = IdFromScript(L, 3);
  const int is_read = lua_toboolean(L, 4) ? 1 : 0;
  std::optional<std::string> json;
  // A missing or non-string fifth argument leaves json empty, so the store writes NULL into
  // jsonStr instead of keeping the old text; numbers count as strings here.
  if (lua_isstring(L, 5)) json = TextArg(L, 5);
  CurrentNoticeStore().UpdateNotice(kind, id, is_read, json);
  return 0;
}

// notice:DeleteNotice(kind, id)
int DeleteNotice(lua_State* L) {
  if (!HasObject(L)) return 0;
  const int kind = IntFromScript(L, 2);
  const std::int64_t id = IdFromScript(L, 3);
  CurrentNoticeStore().DeleteNotice(kind, id);
  return 0;
}

const LRT_MethodEntry kNoticeMethods[] = {
    {"GetNotice", GetNotice, nullptr},
    {"GetLastNotice", GetLastNotice, nullptr},
    {"GetUnReadCount", GetUnReadCount, nullptr},
    {"InsertNotice", InsertNotice, nullptr},
    {"UpdateNotice", UpdateNotice, nullptr},
    {"DeleteNotice", DeleteNotice, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterNoticeObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetNoticeObject, nullptr, kNoticeObjName, kNoticeClassName, kNoticeMethods, nullptr});
}

void SetNoticeStoreSource(NoticeStoreSource source) {
  std::scoped_lock guard(Slot().mutex);
  Slot().source = std::move(source);
}

// The user is resolved at each call, so a login switch between two script calls sends them to
// different files.
OvNotice CurrentNoticeStore() {
  std::function<std::uint64_t()> user_id;
  {
    std::scoped_lock guard(Slot().mutex);
    user_id = Slot().source.user_id;
  }
  return StoreFor(user_id ? user_id() : GetCurrentUserId());
}

LoginCompletionHook NoticeCheckHook() {
  LoginCompletionHook hook;
  hook.name = "notice store";
  // Only logs: a store that fails the check does not stop the login, and IsValid has already
  // created the folder and tables where it could.
  hook.once_per_login = [](std::uint64_t user_id) {
    if (StoreFor(user_id).IsValid() != 1) LOG(LS_WARNING) << "the notice store of the new login is not ready";
  };
  return hook;
}
