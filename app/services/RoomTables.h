// The tables a room service (groups, discussions) keeps: the user's rooms as the last
// login answer listed them and as the previous login saved them, their ids in arrival
// order, the info records of the own rooms and of every room met, and the member lists;
// with the login answer's count of rooms and how many infos and member lists have come.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "app/services/table_helpers.h"
#include "talk_base/base/CriticalLock.h"
#include "talk_base/wire/PacketReader.h"

// Every table is guarded by the owner's lock, which the owner also holds over its own
// steps on them; the public calls take it themselves and hand out copies.
template <class EntryT, class InfoT, class MemberT, std::uint64_t EntryT::*kRoomId>
class RoomTables {
 public:
  RoomTables(const RoomTables&) = delete;
  RoomTables& operator=(const RoomTables&) = delete;

  // Loaders for the store (before login) and copies for the store and the scripts.
  void LoadSavedList(const std::vector<EntryT>& saved) {
    talk_base::ScopedCriticalLock guard(tables_lock_);
    saved_list_.clear();
    for (const EntryT& e : saved) saved_list_[e.*kRoomId] = e;
  }
  void LoadCachedInfos(const std::map<std::uint64_t, InfoT>& infos) { Set(infos_, infos); }
  void LoadCachedMembers(const std::map<std::uint64_t, std::vector<MemberT>>& members) { Set(members_, members); }
  std::map<std::uint64_t, InfoT> Infos() { return Copy(infos_); }
  std::map<std::uint64_t, InfoT> InfoCache() { return Copy(info_cache_); }
  std::map<std::uint64_t, std::vector<MemberT>> Members() { return Copy(members_); }
  std::vector<std::uint64_t> MemberIds(std::uint64_t room_id) {
    std::vector<std::uint64_t> ids;
    talk_base::ScopedCriticalLock guard(tables_lock_);
    auto it = members_.find(room_id);
    if (it == members_.end()) return ids;
    for (const MemberT& m : it->second) ids.push_back(m.member_id);
    return ids;
  }
  // One entry each, copied under the lock; nullopt when absent. The info is the user's
  // room (Info) or any room met (CachedInfo). The scripts ask for one record at a time,
  // and copying a whole table for each would cost a UI list of n entries n table copies.
  std::optional<std::vector<MemberT>> MembersOf(std::uint64_t room_id) { return Find(members_, room_id); }
  std::optional<InfoT> Info(std::uint64_t room_id) { return Find(infos_, room_id); }
  std::optional<InfoT> CachedInfo(std::uint64_t room_id) { return Find(info_cache_, room_id); }
  bool IsLoginDone() { return Copy(login_done_); }

 protected:
  // The lock is the owner's and outlives the tables.
  explicit RoomTables(talk_base::CriticalLock& lock) : tables_lock_(lock) {}
  ~RoomTables() = default;

  std::map<std::uint64_t, EntryT> List() { return Copy(list_); }
  std::vector<std::uint64_t> Ids() { return Copy(own_ids_); }
  std::optional<EntryT> ListEntry(std::uint64_t room_id) { return Find(list_, room_id); }
  // The rooms whose info the user holds, in ascending id.
  std::vector<std::uint64_t> InfoIds() {
    std::vector<std::uint64_t> ids;
    talk_base::ScopedCriticalLock guard(tables_lock_);
    for (const auto& entry : infos_) ids.push_back(entry.first);
    return ids;
  }
  bool HasInfo(std::uint64_t room_id) {
    talk_base::ScopedCriticalLock guard(tables_lock_);
    return table::Has(infos_, room_id);
  }
  // 1 when the user created the room, as its info says.
  int IsCreator(std::uint64_t room_id, std::uint64_t user_id) {
    talk_base::ScopedCriticalLock guard(tables_lock_);
    auto it = infos_.find(room_id);
    return it != infos_.end() && it->second.create_user_id() == user_id ? 1 : 0;
  }

  // What a login answer asks the server for.
  struct LoginWants {
    std::vector<std::uint64_t> info;
    std::vector<std::uint64_t> members;
  };
  // Takes the `count` list entries of a login answer from `in`. A room's info (and
  // likewise its members) counts as arrived when the saved stamp is the same, not zero,
  // and the cached table holds it; otherwise the cached copy is dropped and the room goes
  // on the list of requests.
  LoginWants TakeLoginList(packet::PacketReader& in, std::uint32_t count,
                           std::optional<EntryT> (*parse)(std::span<const std::uint8_t>), std::size_t entry_size) {
    LoginWants wants;
    talk_base::ScopedCriticalLock guard(tables_lock_);
    room_count_ = count;
    infos_arrived_ = members_arrived_ = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto entry = parse(in.Bytes(entry_size));
      if (!entry) break;
      const std::uint64_t id = (*entry).*kRoomId;
      list_[id] = *entry;
      table::AppendUnique(own_ids_, id);
      auto saved = saved_list_.find(id);
      const EntryT* old = saved == saved_list_.end() ? nullptr : &saved->second;
      if (old != nullptr && old->info_stamp != 0 && old->info_stamp == entry->info_stamp && table::Has(infos_, id)) {
        ++infos_arrived_;
      } else {
        infos_.erase(id);
        wants.info.push_back(id);
      }
      if (old != nullptr && old->member_stamp != 0 && old->member_stamp == entry->member_stamp &&
          table::Has(members_, id)) {
        ++members_arrived_;
      } else {
        members_.erase(id);
        wants.members.push_back(id);
      }
    }
    return wants;
  }

  // Under the lock: every info and member list the login answer's rooms wait for has come.
  bool AllArrivedLocked() const { return infos_arrived_ >= room_count_ && members_arrived_ >= room_count_; }
  // Under the lock: drops the rooms the server's list does not name.
  template <class Map>
  void KeepListedLocked(Map& map) {
    for (auto it = map.begin(); it != map.end();) it = table::Has(list_, it->first) ? std::next(it) : map.erase(it);
  }
  // Adds a member the list does not hold yet; true when added.
  static bool AddMember(std::vector<MemberT>& list, const MemberT& member) {
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const MemberT& m) { return m.member_id == member.member_id; });
    if (!present) list.push_back(member);
    return !present;
  }
  // Under the lock.
  void RemoveMemberLocked(std::uint64_t room_id, std::uint64_t member_id) {
    auto it = members_.find(room_id);
    if (it == members_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const MemberT& m) { return m.member_id == member_id; }),
               list.end());
  }

  // Under the owner's lock.
  std::map<std::uint64_t, EntryT> list_;
  std::map<std::uint64_t, EntryT> saved_list_;
  std::vector<std::uint64_t> own_ids_;  // arrival order
  std::map<std::uint64_t, InfoT> infos_;
  std::map<std::uint64_t, InfoT> info_cache_;
  std::map<std::uint64_t, std::vector<MemberT>> members_;
  std::uint32_t room_count_ = 0;  // rooms of the last login answer
  std::uint32_t infos_arrived_ = 0;
  std::uint32_t members_arrived_ = 0;
  bool login_done_ = false;

 private:
  template <class T>
  T Copy(const T& table) {
    talk_base::ScopedCriticalLock guard(tables_lock_);
    return table;
  }
  template <class T>
  void Set(T& table, const T& value) {
    talk_base::ScopedCriticalLock guard(tables_lock_);
    table = value;
  }
  template <class Map>
  std::optional<typename Map::mapped_type> Find(const Map& map, std::uint64_t id) {
    talk_base::ScopedCriticalLock guard(tables_lock_);
    const auto it = map.find(id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

  talk_base::CriticalLock& tables_lock_;
};
