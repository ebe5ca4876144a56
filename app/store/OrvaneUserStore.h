// The user service's road to the local store: the service calls it on the main
// connection's receive thread when the user server accepts a login.
#pragma once

#include <mutex>

#include "app/services/UserStore.h"
#include "app/store/CachedListHolders.h"

class OrvaneSqlite;

// Lives as long as the service it serves; the holders are set before the service logs
// in (the service takes the adapter in its constructor, so they meet after both exist).
class OrvaneUserStore : public UserStore {
 public:
  explicit OrvaneUserStore(OrvaneSqlite& store) : store_(store) {}
  void SetHolders(const CachedListHolders& holders);

  int Initialize() override;
  void LoadVersions() override;
  void LoadCachedLists() override;
  void InsertUserBasicInfo(std::span<const std::uint8_t> record) override;
  void ForgetSavedPassword(std::uint64_t user_id) override;

 private:
  CachedListHolders Holders() const;

  OrvaneSqlite& store_;  // borrowed: the process's store outlives every service
  mutable std::mutex mutex_;
  CachedListHolders holders_;  // guarded by mutex_
};
