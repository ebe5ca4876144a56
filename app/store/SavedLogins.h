// Saved logins in loginfo.db: one row per account, on the store's kept connection, with
// the statements compiled once.
#pragma once

#include <cstdint>
#include <vector>

#include "app/store/LoginInfoRecord.h"

class OrvaneSqlite;

// Any thread: every call is serialised on the store's saved-login lock.
class SavedLogins {
 public:
  explicit SavedLogins(OrvaneSqlite& store) : store_(store) {}

  int GetUsersLoginInfo(std::vector<LoginInfoRecord>& records);  // the latest login first
  int DelUserLoginInfo(std::int64_t user_id);
  // One row per account; the password is kept only when the record asks to save it.
  int InsertUserLoginInfo(const LoginInfoRecord& record);
  int UpDataUserLoginInfo(std::int64_t user_id, std::int64_t last_login_time, std::int32_t auto_login);
  // The server made the user forget the password: the saved one and both flags go.
  int ForgetSavedPassword(std::int64_t user_id, std::int64_t now_s);

 private:
  OrvaneSqlite& store_;  // borrowed: the store outlives every user of its tables
};
