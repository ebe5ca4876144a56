// The bulk moves between the services and the store. Each service's lists are copied
// under that service's own lock and written from the copy, so the store never walks a
// container that another thread may change, and never holds two locks at once. Loads
// read under the store lock into local lists and hand them over after it.
#include <vector>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/UserService.h"
#include "app/store/OrvaneSqlite.h"

namespace {

// The versions a service holds for each of its groups or discussions, as the version
// tables keep them.
template <class Versions, class Entries, class ToVersion>
Versions VersionsOf(const Entries& entries, ToVersion to_version) {
  // Builds the version map with each id cast to the signed 64-bit key the tables use, and the
  // value made by to_version from the service's entry; for example, id 7 keys whatever to_version
  // gives for entry 7.
  Versions out;
  for (const auto& [id, entry] : entries) out.emplace(static_cast<std::int64_t>(id), to_version(entry));
  return out;
}

// Copies the mapped values into a vector in the map's iteration order, dropping the keys.
// Reserving map.size() first means a map of 3 entries fills without regrowth.
template <class Map>
std::vector<typename Map::mapped_type> ValuesOf(const Map& map) {
  std::vector<typename Map::mapped_type> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(entry.second);
  return out;
}

}  // namespace

// Writes each non-null service's lists from copies taken before the first Set call, so the writes
// of one service all see the same snapshot. A null holder skips that service entirely.
int OrvaneSqlite::SaveCachedLists(const CachedListHolders& holders) {
  // Its result is ignored: if the broadcast table cannot be made, the saves below still run.
  EnsureBroadcastTable();
  // Each method stands alone: one that fails does not stop the rest.
  if (holders.user != nullptr) {
    // All four copies are taken before any write. SetUserFriendInfo and SetMyBasicInfo then get
    // the same own profile.
    const TeamMap teams = holders.user->Teams();
    const std::vector<FriendRecord> friends = holders.user->Friends();
    const UserInfoRecord own = holders.user->OwnProfile();
    const ProfileMap profiles = holders.user->Profiles();
    SetUserTeam(teams);
    SetUserFriendInfo(friends, own);
    SetMyBasicInfo(own);
    SetUserBasicInfo(profiles);
  }
  // The login versions come from the holders themselves, not from a service, so they are saved
  // even when holders.user is null.
  SetUserLoginVersion(holders.login_versions);
  if (holders.group != nullptr) {
    const GroupMap groups = holders.group->Infos();
    const GroupMemberMap members = holders.group->Members();
    const auto list = holders.group->GroupList();
    SetGroupBasicInfo(groups);
    SetGroupFriendList(members);
    // Each group-list entry becomes one version row. For example, group_id 7 with info_stamp 3 and
    // member_stamp 5 becomes GroupVersion{7, 3, 5}, with the stamps narrowed to the table's 32-bit
    // columns.
    SetGroupVersion(VersionsOf<GroupVersionMap>(list, [](const GroupListEntry& e) {
      return GroupVersion{static_cast<std::int64_t>(e.group_id), static_cast<std::int32_t>(e.info_stamp),
                          static_cast<std::int32_t>(e.member_stamp)};
    }));
    // The per-group rows are written from the same groups copy that SetGroupBasicInfo used above.
    InsertGroupBasicInfoList(groups);
  }
  if (holders.enterprise != nullptr) {
    const EnterpriseInfoRecord own = holders.enterprise->OwnRecord();
    const std::vector<EnterpriseDeptRecord> depts = holders.enterprise->Departments();
    const std::vector<EnterpriseMemberRecord> members = holders.enterprise->MembersList();
    const EnterpriseLoginAnswer stamps = holders.enterprise->LastLoginAnswer();
    SetEnterpriseInfo(own);
    SetEnterpriseDeptInfo(depts);
    SetEnterpriseMembersInfo(members);
    // Saves the company id and its three stamps in the order info, department, member.
    // LoadVersions reads them back in that same order.
    SetEnterpriseVersion({static_cast<std::int64_t>(stamps.company_id), static_cast<std::int32_t>(stamps.info_stamp),
                          static_cast<std::int32_t>(stamps.dept_stamp), static_cast<std::int32_t>(stamps.member_stamp)});
  }
  if (holders.discuss != nullptr) {
    const DiscussMap discussions = holders.discuss->Infos();
    const DiscussMemberMap members = holders.discuss->Members();
    const auto list = holders.discuss->DiscussList();
    SetDiscussBasicInfo(discussions);
    SetDiscussFriendList(members);
    InsertDiscussBasicInfoList(discussions);
    SetDiscussVersion(VersionsOf<DiscussVersionMap>(list, [](const DiscussListEntry& e) {
      return DiscussVersion{static_cast<std::int64_t>(e.discuss_id), static_cast<std::int32_t>(e.info_stamp),
                            static_cast<std::int32_t>(e.member_stamp)};
    }));
  }
  // Returns 1 whatever the individual writes returned. Their failures show only in their own error
  // lines.
  return 1;
}

// Each Get overwrites result, so the value returned is that of the last Get run for a non-null
// holder. For example, a failed group read followed by a successful discussion read gives 1. With
// every holder null, the result is 1.
int OrvaneSqlite::LoadVersions(const CachedListHolders& holders) {
  int result = 1;
  if (holders.user != nullptr) {
    UserLoginVersion stored;
    result = GetUserLoginVersion(stored);
    // The stored versions are handed to the service whatever GetUserLoginVersion returned.
    holders.user->SetStoredVersions(stored.personalVersion, stored.friendVersion, stored.teamVersion);
  }
  if (holders.group != nullptr) {
    GroupVersionMap stored;
    result = GetGroupVersion(stored);
    std::vector<GroupListEntry> saved;
    for (const auto& [id, v] : stored) {
      // Rebuilds a list entry from each stored version, leaving the second and third members empty
      // and 0. For example, {7, info 3, member 5} becomes {7, {}, 0, 3, 5}.
      saved.push_back({static_cast<std::uint64_t>(v.group_id), {}, 0, static_cast<std::uint32_t>(v.groupInfoVersion),
                       static_cast<std::uint32_t>(v.groupMemberVersion)});
    }
    holders.group->LoadSavedList(saved);
  }
  if (holders.enterprise != nullptr) {
    EnterpriseVersion stored;
    result = GetEnterpriseVersion(stored);
    // Turns the signed columns back into the service's unsigned fields, in the order they were
    // written by SaveCachedLists.
    holders.enterprise->LoadLastLoginAnswer({static_cast<std::uint64_t>(stored.company_id),
                                             static_cast<std::uint32_t>(stored.enterpriseVersion),
                                             static_cast<std::uint32_t>(stored.departmentversion),
                                             static_cast<std::uint32_t>(stored.enterprisememberVersion)});
  }
  if (holders.discuss != nullptr) {
    DiscussVersionMap stored;
    result = GetDiscussVersion(stored);
    std::vector<DiscussListEntry> saved;
    for (const auto& [id, v] : stored) {
      // Only the id and the two stamps are set; every other field keeps DiscussListEntry's
      // defaults.
      DiscussListEntry entry;
      entry.discuss_id = static_cast<std::uint64_t>(v.discuss_id);
      entry.info_stamp = static_cast<std::uint32_t>(v.discussInfoVersion);
      entry.member_stamp = static_cast<std::uint32_t>(v.discussMemberVersion);
      saved.push_back(entry);
    }
    holders.discuss->LoadSavedList(saved);
  }
  return result;
}

// Each Get takes the store lock for its own run and fills a local. The service receives the locals
// only after all of its reads have finished, so no service lock is taken while the store lock is
// held.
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
    // Only this last read sets result; the three reads before it are not checked.
    result = GetUserBasicInfo(profiles);
    holders.user->LoadCachedTeams(ValuesOf(teams));
    holders.user->LoadCachedFriends(friends);
    // Only a profile that came back with a nonzero user id is handed over.
    if (own.user_id() != 0) holders.user->LoadCachedProfile(own);
    holders.user->LoadCachedProfiles(ValuesOf(profiles));
  }
  if (holders.group != nullptr) {
    GroupMap groups;
    GroupMemberMap members;
    GetGroupBasicInfo(groups);
    result = GetGroupMemberList(members);
    holders.group->LoadCachedInfos(groups);
    holders.group->LoadCachedMembers(members);
  }
  if (holders.enterprise != nullptr) {
    EnterpriseInfoRecord own;
    std::vector<EnterpriseDeptRecord> depts;
    std::vector<EnterpriseMemberRecord> members;
    std::vector<std::int64_t> filter;
    GetEnterpriseInfo(own);
    GetEnterpriseDeptInfo(depts);
    GetEnterpriseMembersInfo(members);
    result = GetEnterpriseMsgFilter(filter);
    // The filter ids are read as signed 64-bit values and converted one by one to the unsigned ids
    // the service takes.
    holders.enterprise->LoadCachedLists(own, depts, members, std::vector<std::uint64_t>(filter.begin(), filter.end()));
  }
  if (holders.discuss != nullptr) {
    DiscussMap discussions;
    DiscussMemberMap members;
    GetDiscussBasicInfo(discussions);
    result = GetDiscussMemberList(members);
    holders.discuss->LoadCachedInfos(discussions);
    holders.discuss->LoadCachedMembers(members);
  }
  return result;
}
