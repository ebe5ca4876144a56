// Small helpers over the services' id tables and counted lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace table
