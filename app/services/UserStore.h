// What the user service needs of the local store. The store fills the service through
// its loader methods (UserService::SetStoredVersions, LoadCachedTeams, ...).
#pragma once

#include <cstdint>
#include <span>

// Called on the main connection's receive thread.
class UserStore {
 public:
  virtual ~UserStore() = default;
  // Opens the current user's database; non-zero when it is open.
  virtual int Initialize() = 0;
  // Copies the stored list versions into the service.
  virtual void LoadVersions() = 0;
  // Fills the service's teams, friends and profiles from the user's database.
  virtual void LoadCachedLists() = 0;
  // Stores or replaces one 1357-byte profile record; errors are logged and swallowed.
  virtual void InsertUserBasicInfo(std::span<const std::uint8_t> record) = 0;
  // Blanks the saved password and the save and auto-login flags of this account.
  virtual void ForgetSavedPassword(std::uint64_t user_id) = 0;
};
