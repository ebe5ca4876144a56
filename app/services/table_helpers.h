// Small helpers over the services' id tables and counted lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "talk_base/wire/PacketReader.h"

namespace table {

template <class Map>
bool Has(const Map& map, std::uint64_t id) {
  return map.find(id) != map.end();
}

inline bool Contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline void AppendUnique(std::vector<std::uint64_t>& ids, std::uint64_t id) {
  if (!Contains(ids, id)) ids.push_back(id);
}

inline void EraseId(std::vector<std::uint64_t>& ids, std::uint64_t id) {
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// A count read from a body, cut to the records of `record_size` that the rest of the
// body holds, so a hostile count never reads past it.
inline std::uint32_t BoundCount(std::uint32_t count, const packet::PacketReader& in, std::size_t record_size) {
  const std::size_t present = in.Remaining() / record_size;
  return count > present ? static_cast<std::uint32_t>(present) : count;
}

// A conversation of a login answer against the list saved at the previous login: its
// info (and likewise its members) counts as arrived when the saved stamp is the same,
// not zero, and the cached table holds it; otherwise the cached copy is dropped and the
// id goes on the list of requests.
template <class Entry, class Infos, class Members>
struct LoginLists {
  const std::map<std::uint64_t, Entry>& saved;
  Infos& infos;
  Members& members;
  std::uint32_t& infos_arrived;
  std::uint32_t& members_arrived;
  std::vector<std::uint64_t> want_info;
  std::vector<std::uint64_t> want_members;

  void Compare(std::uint64_t id, const Entry& entry) {
    auto it = saved.find(id);
    const Entry* old = it == saved.end() ? nullptr : &it->second;
    if (old != nullptr && old->info_stamp != 0 && old->info_stamp == entry.info_stamp && Has(infos, id)) {
      ++infos_arrived;
    } else {
      infos.erase(id);
      want_info.push_back(id);
    }
    if (old != nullptr && old->member_stamp != 0 && old->member_stamp == entry.member_stamp && Has(members, id)) {
      ++members_arrived;
    } else {
      members.erase(id);
      want_members.push_back(id);
    }
  }
};

}  // namespace table
