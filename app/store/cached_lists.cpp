// The bulk moves between the services and the store. Each service's lists are copied
// under that service's own lock and written from the copy, so the store never walks a
// container that another thread may change, and never holds two locks at once. Loads
// read under the store lock into local lists and hand them over after it.
#include "app/store/cached_lists.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/UserService.h"
#include "app/store/OrvaneDiscussStore.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/map_values.h"

namespace {

// All four lists are copied out of the service before the store is made, so writing never happens
// while the service's lock is held. own is written twice: once as the friend table's row after the
// friends, and once as the own-profile row. The return values are dropped, so a failed list does
// not stop the next one.
void SaveUserLists(OrvaneSqlite& sqlite, UserService& service) {
  const TeamMap teams = service.Teams();
  const std::vector<FriendRecord> friends = service.Friends();
  const UserInfoRecord own = service.OwnProfile();
  const ProfileMap profiles = service.Profiles();
  OrvaneUserStore store(sqlite);
  store.SetUserTeam(teams);
  store.SetUserFriendInfo(friends, own);
  store.SetMyBasicInfo(own);
  store.SetUserBasicInfo(profiles);
}

// The service's unsigned id and stamps are narrowed to the table's signed columns. A company id of
// 2^63 is stored as -2^63, and LoadVersions casts it back to 2^63.
void SaveEnterpriseLists(OrvaneSqlite& sqlite, EnterpriseService& service) {
  const EnterpriseInfoRecord own = service.OwnRecord();
  const std::vector<EnterpriseDeptRecord> depts = service.Departments();
  const std::vector<EnterpriseMemberRecord> members = service.MembersList();
  const EnterpriseLoginAnswer stamps = service.LastLoginAnswer();
  OrvaneEnterpriseStore store(sqlite);
  store.SetEnterpriseInfo(own);
  store.SetEnterpriseDeptInfo(depts);
  store.SetEnterpriseMembersInfo(members);
  store.SetEnterpriseVersion(
      {static_cast<std::int64_t>(stamps.company_id), static_cast<std::int32_t>(stamps.info_stamp),
       static_cast<std::int32_t>(stamps.dept_stamp), static_cast<std::int32_t>(stamps.member_stamp)});
}

// Groups and discussions keep the same lists, each under names of its own: the rooms
// (whole and each in the single-room table), their members and the versions of each.
template <class Store, class Service, class Entry, class Version, class Versions>
struct RoomLists {
  using Infos = decltype(std::declval<Service&>().Infos());
  using Members = decltype(std::declval<Service&>().Members());
  // Keyed by room id in ascending unsigned order, which is not the table's signed order; hence the
  // sort in SaveRoomLists.
  std::map<std::uint64_t, Entry> (Service::*list)();  // the service's rooms and their stamps
  // Where LoadRoomVersions puts the id back into an Entry. Both entry types name their stamps
  // info_stamp and member_stamp, so only the id needs a member pointer.
  std::uint64_t Entry::*entry_id;
  std::int64_t Version::*id;
  std::int32_t Version::*info_stamp;
  std::int32_t Version::*member_stamp;
  int (Store::*set_infos)(const Infos&);
  int (Store::*get_infos)(Infos&);
  int (Store::*set_members)(const Members&);
  int (Store::*get_members)(Members&);
  int (Store::*set_versions)(const Versions&);
  int (Store::*get_versions)(Versions&);
  int (Store::*insert_each)(const Infos&);
  bool versions_last;  // the discussions' versions are written after the single rooms
};

// The member pointers are checked against the store's signatures when this table is compiled, so a
// changed signature fails to build here. Groups write their versions before the single rooms.
constexpr RoomLists<OrvaneGroupStore, GroupService, GroupListEntry, GroupVersion, GroupVersionList> kGroupLists = {
    &GroupService::GroupList,
    &GroupListEntry::group_id,
    &GroupVersion::group_id,
    &GroupVersion::groupInfoVersion,
    &GroupVersion::groupMemberVersion,
    &OrvaneGroupStore::SetGroupBasicInfo,
    &OrvaneGroupStore::GetGroupBasicInfo,
    &OrvaneGroupStore::SetGroupFriendList,
    &OrvaneGroupStore::GetGroupMemberList,
    &OrvaneGroupStore::SetGroupVersion,
    &OrvaneGroupStore::GetGroupVersion,
    &OrvaneGroupStore::InsertGroupBasicInfoList,
    false,
};

constexpr RoomLists<OrvaneDiscussStore, DiscussService, DiscussListEntry, DiscussVersion, DiscussVersionList>
    kDiscussLists = {
        &DiscussService::DiscussList,
        &DiscussListEntry::discuss_id,
        &DiscussVersion::discuss_id,
        &DiscussVersion::discussInfoVersion,
        &DiscussVersion::discussMemberVersion,
        &OrvaneDiscussStore::SetDiscussBasicInfo,
        &OrvaneDiscussStore::GetDiscussBasicInfo,
        &OrvaneDiscussStore::SetDiscussFriendList,
        &OrvaneDiscussStore::GetDiscussMemberList,
        &OrvaneDiscussStore::SetDiscussVersion,
        &OrvaneDiscussStore::GetDiscussVersion,
        &OrvaneDiscussStore::InsertDiscussBasicInfoList,
        true,
};

// Copies infos, members and the room map from the service, then builds one version entry per room
// from the map's stamps.
template <class Store, class Service, class Entry, class Version, class Versions>
void SaveRoomLists(OrvaneSqlite& sqlite, Service& service, const RoomLists<Store, Service, Entry, Version, Versions>& r) {
  const auto infos = service.Infos();
  const auto members = service.Members();
  const std::map<std::uint64_t, Entry> rooms = (service.*r.list)();
  Versions versions;
  versions.reserve(rooms.size());
  for (const auto& [id, entry] : rooms) {
    Version& v = versions.emplace_back();
    // An id of 2^63 + 5 becomes -2^63 + 5 here, which is why such ids sort before every id below
    // 2^63.
    v.*r.id = static_cast<std::int64_t>(id);
    v.*r.info_stamp = static_cast<std::int32_t>(entry.info_stamp);
    v.*r.member_stamp = static_cast<std::int32_t>(entry.member_stamp);
  }
  // The table is written in ascending signed ids, as it is read back: ids from 2^63 up
  // come first.
  std::sort(versions.begin(), versions.end(), [&r](const Version& a, const Version& b) { return a.*r.id < b.*r.id; });
  // The store is made only after every copy is taken, so no service lock is held during the
  // writes.
  Store store(sqlite);
  (store.*r.set_infos)(infos);
  (store.*r.set_members)(members);
  // Exactly one of these two lines writes the versions, chosen by versions_last: before the single
  // rooms for groups, after them for discussions.
  if (!r.versions_last) (store.*r.set_versions)(versions);
  (store.*r.insert_each)(infos);
  if (r.versions_last) (store.*r.set_versions)(versions);
}

// Turns each stored version row back into an Entry, casting the signed id and stamps to unsigned.
// A stored id of -2^63 + 5 returns to 2^63 + 5, the id the save started from. The service receives
// whatever was read even when the read failed, and the read's result is returned.
template <class Store, class Service, class Entry, class Version, class Versions>
int LoadRoomVersions(OrvaneSqlite& sqlite, Service& service,
                     const RoomLists<Store, Service, Entry, Version, Versions>& r) {
  Versions stored;
  const int result = (Store(sqlite).*r.get_versions)(stored);
  std::vector<Entry> saved;
  saved.reserve(stored.size());
  for (const Version& v : stored) {
    Entry entry;
    entry.*r.entry_id = static_cast<std::uint64_t>(v.*r.id);
    entry.info_stamp = static_cast<std::uint32_t>(v.*r.info_stamp);
    entry.member_stamp = static_cast<std::uint32_t>(v.*r.member_stamp);
    saved.push_back(entry);
  }
  service.LoadSavedList(saved);
  return result;
}

// Only the member read decides the result. A failed info read still hands the service whatever
// that read left in infos.
template <class Store, class Service, class Entry, class Version, class Versions>
int LoadRoomLists(OrvaneSqlite& sqlite, Service& service, const RoomLists<Store, Service, Entry, Version, Versions>& r) {
  Store store(sqlite);
  typename RoomLists<Store, Service, Entry, Version, Versions>::Infos infos;
  typename RoomLists<Store, Service, Entry, Version, Versions>::Members members;
  (store.*r.get_infos)(infos);
  const int result = (store.*r.get_members)(members);
  service.LoadCachedInfos(infos);
  service.LoadCachedMembers(members);
  return result;
}

}  // namespace

// The broadcast table is ensured before anything is written. Returns 1 whatever the individual
// writes returned.
int SaveCachedLists(OrvaneSqlite& sqlite, const CachedListHolders& holders) {
  sqlite.EnsureBroadcastTable();
  // Each write stands alone: one that fails does not stop the rest.
  if (holders.user != nullptr) SaveUserLists(sqlite, *holders.user);
  // The login versions are written from the holders' own copy, even when no user service is set.
  OrvaneUserStore(sqlite).SetUserLoginVersion(holders.login_versions);
  if (holders.group != nullptr) SaveRoomLists(sqlite, *holders.group, kGroupLists);
  if (holders.enterprise != nullptr) SaveEnterpriseLists(sqlite, *holders.enterprise);
  if (holders.discuss != nullptr) SaveRoomLists(sqlite, *holders.discuss, kDiscussLists);
  return 1;
}

// result is 1 when no holder is set; otherwise it is the last set service's read. A failed group
// read followed by a discussion read returns the discussion read's result.
int LoadVersions(OrvaneSqlite& sqlite, const CachedListHolders& holders) {
  int result = 1;
  if (holders.user != nullptr) {
    UserLoginVersion stored;
    result = OrvaneUserStore(sqlite).GetUserLoginVersion(stored);
    // The versions are handed over even after a failed read. Whatever the read did not fill keeps
    // its default of 0.
    holders.user->SetStoredVersions(stored.personalVersion, stored.friendVersion, stored.teamVersion);
  }
  if (holders.group != nullptr) result = LoadRoomVersions(sqlite, *holders.group, kGroupLists);
  if (holders.enterprise != nullptr) {
    EnterpriseVersion stored;
    result = OrvaneEnterpriseStore(sqlite).GetEnterpriseVersion(stored);
    holders.enterprise->LoadLastLoginAnswer({static_cast<std::uint64_t>(stored.company_id),
                                             static_cast<std::uint32_t>(stored.enterpriseVersion),
                                             static_cast<std::uint32_t>(stored.departmentversion),
                                             static_cast<std::uint32_t>(stored.enterprisememberVersion)});
  }
  if (holders.discuss != nullptr) result = LoadRoomVersions(sqlite, *holders.discuss, kDiscussLists);
  return result;
}

// As in LoadVersions, result is the last block's read. Within the user block only
// GetUserBasicInfo's result counts; the team, friend and own reads are not checked.
int LoadCachedLists(OrvaneSqlite& sqlite, const CachedListHolders& holders) {
  int result = 1;
  if (holders.user != nullptr) {
    OrvaneUserStore store(sqlite);
    TeamMap teams;
    std::vector<FriendRecord> friends;
    UserInfoRecord own;
    ProfileMap profiles;
    store.GetUserTeam(teams);
    store.GetUserFriendInfo(friends);
    store.GetMyBasicInfo(own);
    result = store.GetUserBasicInfo(profiles);
    holders.user->LoadCachedTeams(ValuesOf(teams));
    holders.user->LoadCachedFriends(friends);
    // GetMyBasicInfo leaves own untouched when no row is stored. Only a record with a non-zero
    // user id reaches the service.
    if (own.user_id() != 0) holders.user->LoadCachedProfile(own);
    holders.user->LoadCachedProfiles(ValuesOf(profiles));
  }
  if (holders.group != nullptr) result = LoadRoomLists(sqlite, *holders.group, kGroupLists);
  if (holders.enterprise != nullptr) {
    OrvaneEnterpriseStore store(sqlite);
    EnterpriseInfoRecord own;
    std::vector<EnterpriseDeptRecord> depts;
    std::vector<EnterpriseMemberRecord> members;
    std::vector<std::int64_t> filter;
    store.GetEnterpriseInfo(own);
    store.GetEnterpriseDeptInfo(depts);
    store.GetEnterpriseMembersInfo(members);
    result = store.GetEnterpriseMsgFilter(filter);
    // The filter ids are read as signed and handed over as unsigned with the same bits: a stored
    // -1 becomes 2^64 - 1.
    holders.enterprise->LoadCachedLists(own, depts, members, std::vector<std::uint64_t>(filter.begin(), filter.end()));
  }
  if (holders.discuss != nullptr) result = LoadRoomLists(sqlite, *holders.discuss, kDiscussLists);
  return result;
}
