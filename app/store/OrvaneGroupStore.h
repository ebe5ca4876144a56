// The group service's lists in the user database: the user's groups, single groups as
// their information arrives, the members of the user's groups and the groups' versions.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "app/services/ServiceStores.h"
#include "app/services/group_records.h"
#include "app/store/StoreVersions.h"

class OrvaneSqlite;

using GroupMap = std::map<std::uint64_t, GroupInfoRecord>;  // by group id
using GroupMemberMap = std::map<std::uint64_t, std::vector<GroupMemberRecord>>;

// Any thread. The whole-list writers replace the user's own groups; InsertGroupBasicInfo
// replaces one row of the single-group table. A member is stored under its record's own
// id, not its map key.
class OrvaneGroupStore : public GroupStore {
 public:
  explicit OrvaneGroupStore(OrvaneSqlite& store) : store_(store) {}
  void InsertGroupBasicInfo(const GroupInfoRecord& record) override;
  // The same with its result.
  int InsertGroupRecord(const GroupInfoRecord& group);

  int SetGroupBasicInfo(const GroupMap& groups);  // 0 for no group: the stored ones stay
  int GetGroupBasicInfo(GroupMap& groups);
  int InsertGroupBasicInfoList(const GroupMap& groups);                     // each on its own; always 1
  int SelectGroupBasicInfo(std::int64_t group_id, GroupInfoRecord& group);  // 1 also when not stored
  int SetGroupFriendList(const GroupMemberMap& members);                    // 0 for no group: the stored ones stay
  int GetGroupMemberList(GroupMemberMap& members);
  int SetGroupVersion(const GroupVersionList& groups);
  int GetGroupVersion(GroupVersionList& groups);

 private:
  OrvaneSqlite& store_;  // borrowed: the process's store outlives every service
};
