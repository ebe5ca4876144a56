// The login manager's record and listener list.
#include "app/main_object/OvLogin.h"

#include <ctime>
#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/SavedLogins.h"
#include "app/store/fixed_text.h"

// A function-local static is built on the first call, and C++ runs that construction once even
// when threads race to it.
OvLogin& OvLogin::instance() {
  static OvLogin login;
  return login;
}

int OvLogin::SetLoginInfo(std::uint64_t user_id, std::string_view password, int is_auto_login,
                          int is_save_password, int status) {
  // The cut copy is made before locking. SetFixedText receives it through c_str(), so a password
  // holding a NUL byte is stored only up to that byte.
  const std::string text(password.substr(0, LoginInfoRecord::kPasswordBytes));
  std::scoped_lock guard(record_mutex_);
  record_.user_id = static_cast<std::int64_t>(user_id);
  SetFixedText(record_.password, text.c_str());
  record_.isAutoLogin = is_auto_login;
  record_.isSavePassword = is_save_password;
  record_.status = status;
  // Set inside the same lock as the user id, so a reader never pairs the new user with the
  // previous login time.
  record_.lastLoginTime = static_cast<std::int64_t>(std::time(nullptr));
  return 1;
}

LoginInfoRecord OvLogin::GetLoginInfo() const {
  std::scoped_lock guard(record_mutex_);
  return record_;
}

int OvLogin::StoreLoginInfo() { return SavedLogins(OrvaneSqlite::instance()).InsertUserLoginInfo(GetLoginInfo()); }

int OvLogin::AttachListener(void* context, int reference, UiListenerCallback callback, std::string_view name) {
  listeners_.Attach({callback, context, reference, std::string(name)}, 0);
  return 0;
}

void OvLogin::RemoveAllListeners() { listeners_.RemoveAll(); }

void OvLogin::FireEvent(std::string_view name, std::string_view sub_name, const void* payload, std::int32_t length) {
  // A negative length becomes 0 before the cast, so it cannot turn into a huge size_t that would
  // reach the payload copy.
  const UiEvent event(name, sub_name, payload, static_cast<std::size_t>(length > 0 ? length : 0));
  NotifyListeners(event);
}

int OvLogin::NotifyListeners(const UiEvent& event) { return listeners_.Notify(event); }
