// The notice store's Lua face, the global object "Orvane.OvNotice.Obj" of class
// "Orvane.Notice", and the store's check at the first completion of every login. Every
// call reaches the store of the user logged in at that moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/main_object/ClientOptions.h"
#include "app/notice/OvNotice.h"
#include "uiengine/lua_runtime.h"

inline constexpr const char* kNoticeObjName = "Orvane.OvNotice.Obj";
inline constexpr const char* kNoticeClassName = "Orvane.Notice";
// The UI event a change raises, with the 4 bytes of the notice kind.
inline constexpr std::uint32_t kSysNoticeEvent = 2036;

// Where the store lives and who hears of its changes. An empty member takes the
// program's: the data root above the program's folder, the current user, and event 2036
// to the main object.
struct NoticeStoreSource {
  std::function<std::string()> data_root;
  std::function<std::uint64_t()> user_id;
  OvNotice::ChangeSink changed;
};

// Nothing for a null env.
void RegisterNoticeObj(LRT_Env* env);
// Set before the scripts run (tests; the program keeps the defaults).
void SetNoticeStoreSource(NoticeStoreSource source);
// The store of the user logged in now, as the Lua object and the check use it.
OvNotice CurrentNoticeStore();
// The check of the user's store (its folder and tables) once per login, on the client
// thread; a reconnect does not run it again.
LoginCompletionHook NoticeCheckHook();
