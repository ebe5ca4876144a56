// One saved login of loginfo.db, as the login window and the login manager hold it.
#pragma once

#include <cstdint>

struct LoginInfoRecord {
  static constexpr int kPasswordBytes = 40;

  std::int64_t user_id = 0;
  char password[kPasswordBytes] = {};  // may fill the field without a terminator
  std::int32_t status = 0;
  std::int32_t isSavePassword = 0;
  std::int32_t isAutoLogin = 0;
  std::int64_t lastLoginTime = 0;  // seconds since 1970-01-01 UTC
};
