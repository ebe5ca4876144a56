// The bulk moves between the services and the store. Each service's lists are copied
// under that service's own lock and written from the copy, so the store never walks a
// container that another thread may change, and never holds two locks at once.
#include <vector>

#include "app/services/UserService.h"
#include "app/store/OrvaneSqlite.h"

int OrvaneSqlite::SaveCachedLists(const CachedListHolders& holders) {
  EnsureBroadcastTable();
  if (holders.user != nullptr) {
    const TeamMap teams = holders.user->Teams();
    const std::vector<FriendRecord> friends = holders.user->Friends();
    const UserInfoRecord own = holders.user->OwnProfile();
    const ProfileMap profiles = holders.user->Profiles();
    SetUserTeam(teams);  // each method stands alone: a failure does not stop the rest
    SetUserFriendInfo(friends, own);
    SetMyBasicInfo(own);
    SetUserBasicInfo(profiles);
  }
  SetUserLoginVersion(holders.login_versions);
  return 1;
}

int OrvaneSqlite::LoadVersions(const CachedListHolders& holders) {
  int result = 1;
  if (holders.user != nullptr) {
    UserLoginVersion stored;
    result = GetUserLoginVersion(stored);
    holders.user->SetStoredVersions(stored.personalVersion, stored.friendVersion, stored.teamVersion);
  }
  return result;
}

int OrvaneSqlite::LoadCachedLists(const CachedListHolders& holders) {
  int result = 1;
  if (holders.user != nullptr) {
    TeamMap teams;
    std::vector<FriendRecord> friends;
    UserInfoRecord own;
    ProfileMap profiles;
    GetUserTeam(teams);
    GetUserFriendInfo(friends);
    GetMyBasicInfo(own);
    result = GetUserBasicInfo(profiles);
    std::vector<TeamRecord> team_list;
    for (const auto& [id, team] : teams) team_list.push_back(team);
    std::vector<UserInfoRecord> profile_list;
    for (const auto& [id, profile] : profiles) profile_list.push_back(profile);
    holders.user->LoadCachedTeams(team_list);  // filled outside the store lock
    holders.user->LoadCachedFriends(friends);
    if (own.user_id() != 0) holders.user->LoadCachedProfile(own);
    holders.user->LoadCachedProfiles(profile_list);
  }
  return result;
}
