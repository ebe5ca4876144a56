// The identity of the login in force, process-wide: the current user id (0 for no user
// and during a guest login until the server gives an account) and the main server's
// session key, which the other servers' logins send as their token. The login session
// publishes both from its own identity. Any thread; a reader never sees a half-written
// value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kSessionKeySize = 40;
inline constexpr std::size_t kLoginTextSize = 40;  // the login text as given
inline constexpr int kGuestLoginMode = 5;

std::uint64_t GetCurrentUserId();
void SetCurrentUserId(std::uint64_t user_id);

// Kept cut to 40 bytes. Never log it.
std::string GetSessionKey();
void SetSessionKey(std::string_view key);
