// The login manager the login window talks to: the record of the login under way (the
// row the login database gets) and a listener list of its own, so the login window hears
// the outcome of a login before the main window exists.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "app/main_object/ListenerList.h"
#include "app/store/LoginInfoRecord.h"
#include "uiengine/lua_runtime.h"

inline constexpr const char* kLoginObjName = "Orvane.OvLogin.Obj";
inline constexpr const char* kLoginClassName = "Orvane.OvLogin.Class";

// The listeners belong to the UI thread; the record may also be written by the thread
// that delivers a guest account.
class OvLogin {
 public:
  static OvLogin& instance();
  OvLogin() = default;
  OvLogin(const OvLogin&) = delete;
  OvLogin& operator=(const OvLogin&) = delete;

  // The password is cut to 40 bytes; the time of the call becomes the last login time.
  int SetLoginInfo(std::uint64_t user_id, std::string_view password, int is_auto_login, int is_save_password,
                   int status);
  LoginInfoRecord GetLoginInfo() const;
  // Writes the record to the login database; the store's 1 or 0.
  int StoreLoginInfo();

  int AttachListener(void* context, int reference, UiListenerCallback callback, std::string_view name);
  void RemoveAllListeners();
  void FireEvent(std::string_view name, std::string_view sub_name, const void* payload, std::int32_t length);
  int NotifyListeners(const UiEvent& event);
  // The callback of every Lua listener of this list: the sub-name of a login outcome, or
  // the own user id for a connect time-out.
  static void LuaListener(void* lua_state, int reference, const UiEvent* event);

 private:
  mutable std::mutex record_mutex_;
  LoginInfoRecord record_;
  ListenerList listeners_;
};

// Registers "Orvane.OvLogin.Obj"; nothing for a null env.
void RegisterLoginObj(LRT_Env* env);
