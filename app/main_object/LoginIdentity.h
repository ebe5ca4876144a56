// Who one login is for and what its main server answered: one value, read and replaced
// whole, and the list versions read once from the kept login answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/services/UserService.h"
#include "app/store/StoreVersions.h"

struct LoginIdentity {
  std::uint64_t user_id = 0;
  int mode = 0;
  std::string text;  // at most kLoginTextSize bytes
  UserService::PasswordForm form = UserService::PasswordForm::kTyped;
  std::string session_key;  // at most kSessionKeySize bytes; never logged
};

// The profile, friend and team versions of a login answer as kept (the 20-byte header
// area, then the body with the versions at 440); none when it is too short.
std::optional<UserLoginVersion> LoginAnswerVersions(std::span<const std::uint8_t> answer);
