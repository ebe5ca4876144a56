#include "app/store/OrvaneUserStore.h"

#include <ctime>
#include <optional>

#include "app/services/user_records.h"
#include "app/store/OrvaneSqlite.h"
#include "talk_base/logging.h"

void OrvaneUserStore::SetHolders(const CachedListHolders& holders) {
  std::scoped_lock guard(mutex_);
  holders_ = holders;
}

CachedListHolders OrvaneUserStore::Holders() const {
  std::scoped_lock guard(mutex_);
  return holders_;
}

int OrvaneUserStore::Initialize() { return store_.Initialize(); }

void OrvaneUserStore::LoadVersions() { store_.LoadVersions(Holders()); }

void OrvaneUserStore::LoadCachedLists() { store_.LoadCachedLists(Holders()); }

void OrvaneUserStore::InsertUserBasicInfo(std::span<const std::uint8_t> record) {
  const std::optional<UserInfoRecord> profile = UserInfoRecord::FromRecord(record);
  if (!profile) {
    LOG(LS_WARNING) << "profile record of " << record.size() << " bytes not stored";
    return;
  }
  store_.InsertUserBasicInfo(*profile);
}

void OrvaneUserStore::ForgetSavedPassword(std::uint64_t user_id) {
  store_.ForgetSavedPassword(static_cast<std::int64_t>(user_id), static_cast<std::int64_t>(std::time(nullptr)));
}
