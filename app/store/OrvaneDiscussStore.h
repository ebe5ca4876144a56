// The discussion service's lists in the user database: the user's discussions, single
// discussions as their information arrives, the members and the discussions' versions.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "app/services/ServiceStores.h"
#include "app/services/discuss_records.h"
#include "app/store/StoreVersions.h"

class OrvaneSqlite;

using DiscussMap = std::map<std::uint64_t, DiscussInfoRecord>;  // by discussion id
using DiscussMemberMap = std::map<std::uint64_t, std::vector<DiscussMemberRecord>>;

// Any thread. The whole-list writers replace the user's own discussions;
// InsertDiscussBasicInfo replaces one row of the single-discussion table. A member is
// stored under its record's own id, not its map key.
class OrvaneDiscussStore : public DiscussStore {
 public:
  explicit OrvaneDiscussStore(OrvaneSqlite& store) : store_(store) {}
  void InsertDiscussBasicInfo(const DiscussInfoRecord& record) override;
  // The same with its result.
  int InsertDiscussRecord(const DiscussInfoRecord& discussion);

  int SetDiscussBasicInfo(const DiscussMap& discussions);  // none empties the table
  int GetDiscussBasicInfo(DiscussMap& discussions);
  int InsertDiscussBasicInfoList(const DiscussMap& discussions);  // each on its own; always 1
  int SetDiscussFriendList(const DiscussMemberMap& members);
  int GetDiscussMemberList(DiscussMemberMap& members);
  int SetDiscussVersion(const DiscussVersionList& discussions);
  int GetDiscussVersion(DiscussVersionList& discussions);

 private:
  OrvaneSqlite& store_;  // borrowed: the process's store outlives every service
};
