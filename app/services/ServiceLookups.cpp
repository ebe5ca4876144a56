// Single-entry lookups of the group, discussion and enterprise services: the scripts ask
// for one record at a time, and copying a whole table for each would cost a UI list of n
// entries n table copies.
#include <algorithm>
#include <optional>
#include <vector>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"

namespace {

// The caller holds lock_, and the optional is built in the return statement before the guard is
// destroyed, so the copy is taken under the lock.
template <typename Map>
std::optional<typename Map::mapped_type> Find(const Map& map, std::uint64_t id) {
  const auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Each lookup holds lock_ for just one find and one copy of a single entry.
std::optional<std::vector<GroupMemberRecord>> GroupService::MembersOf(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(members_, group_id);
}

std::optional<GroupInfoRecord> GroupService::Info(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(infos_, group_id);
}

// Reads info_cache_, a different table from infos_, so a group may be found by one of the two and
// not the other.
std::optional<GroupInfoRecord> GroupService::CachedInfo(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(info_cache_, group_id);
}

std::optional<GroupListEntry> GroupService::ListEntry(std::uint64_t group_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(list_, group_id);
}

std::optional<std::vector<DiscussMemberRecord>> DiscussService::MembersOf(std::uint64_t discuss_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(members_, discuss_id);
}

std::optional<DiscussInfoRecord> DiscussService::Info(std::uint64_t discuss_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(infos_, discuss_id);
}

std::optional<DiscussInfoRecord> DiscussService::CachedInfo(std::uint64_t discuss_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(info_cache_, discuss_id);
}

std::optional<EnterpriseMemberRecord> EnterpriseService::Member(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  // The pointer is only good while lock_ is held, so it is copied into the result before the guard
  // is released.
  const EnterpriseMemberRecord* member = FindMemberLocked(user_id);
  if (member == nullptr) return std::nullopt;
  return *member;
}

std::string EnterpriseService::MemberName(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  // All members are scanned in order. The first entry with this id and a non-empty note name wins.
  // The empty string comes back both for an unknown user and for a member with no note name.
  for (const EnterpriseMemberRecord& m : members_) {
    if (m.user_id() != user_id) continue;
    std::string name = m.note_name();
    if (!name.empty()) return name;
  }
  return {};
}

// Looks the enterprise up in enterprises_ by id; nullopt when absent.
std::optional<EnterpriseInfoRecord> EnterpriseService::KnownEnterprise(std::uint64_t enterprise_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  return Find(enterprises_, enterprise_id);
}
