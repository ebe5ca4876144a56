// The user service's lists in the user database (friend teams, friends, the own profile,
// other users' profiles and the versions of those lists), and the service's road to the
// local store: it calls the UserStore methods on the main connection's receive thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "app/services/UserStore.h"
#include "app/services/user_records.h"
#include "app/store/CachedListHolders.h"
#include "app/store/StoreVersions.h"

class OrvaneSqlite;

using TeamMap = std::map<std::uint32_t, TeamRecord>;         // by team id
using ProfileMap = std::map<std::uint64_t, UserInfoRecord>;  // by user id

// Any thread. As the service's store it lives as long as the service; the holders are set
// before the service logs in (the service takes the store in its constructor, so they
// meet after both exist).
class OrvaneUserStore : public UserStore {
 public:
  explicit OrvaneUserStore(OrvaneSqlite& store) : store_(store) {}
  void SetHolders(const CachedListHolders& holders);

  int Initialize() override;
  void LoadVersions() override;
  void LoadCachedLists() override;
  void InsertUserBasicInfo(std::span<const std::uint8_t> record) override;
  void ForgetSavedPassword(std::uint64_t user_id) override;

  int SetUserLoginVersion(const UserLoginVersion& versions);
  int GetUserLoginVersion(UserLoginVersion& versions);
  // Readers append to or fill the caller's container; an id it already holds keeps its
  // entry.
  int SetUserTeam(const TeamMap& teams);  // 0 for no team: the stored teams stay
  int GetUserTeam(TeamMap& teams);
  // The friends, then the current user's own row (id and nick name) once.
  int SetUserFriendInfo(const std::vector<FriendRecord>& friends, const UserInfoRecord& own);
  int GetUserFriendInfo(std::vector<FriendRecord>& friends);  // without the own row
  int SetMyBasicInfo(const UserInfoRecord& own);
  int GetMyBasicInfo(UserInfoRecord& own);  // the last row wins; none leaves it as it was
  int SetUserBasicInfo(const ProfileMap& profiles);
  int GetUserBasicInfo(ProfileMap& profiles);
  int InsertUserBasicInfo(const UserInfoRecord& profile);  // replaces that user's row only
  // Fills the record when the user is stored; 1 either way.
  int SelectUserBasicInfo(std::int64_t user_id, UserInfoRecord& profile);

 private:
  CachedListHolders Holders() const;

  OrvaneSqlite& store_;  // borrowed: the process's store outlives every service
  mutable std::mutex mutex_;
  CachedListHolders holders_;  // guarded by mutex_
};
