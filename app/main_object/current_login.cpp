// The process-wide user id and session key.
#include "app/main_object/current_login.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<std::uint64_t> g_user_id{0};

// Function-local statics are built on first use, so the mutex and the key exist before any caller,
// including one running during another file's static initialisation.
std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& Key() {
  static std::string key;  // under KeyMutex
  return key;
}

}  // namespace

std::uint64_t GetCurrentUserId() { return g_user_id.load(); }

void SetCurrentUserId(std::uint64_t user_id) { g_user_id.store(user_id); }

std::string GetSessionKey() {
  std::scoped_lock guard(KeyMutex());
  return Key();
}

void SetSessionKey(std::string_view key) {
  std::scoped_lock guard(KeyMutex());
  Key().assign(key.substr(0, kSessionKeySize));
}
