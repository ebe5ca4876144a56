// The store object's methods that hand a script one stored record by the id it names.
#pragma once

#include <cstdint>
#include <optional>

#include "app/store/lua_sqlite_support.h"
#include "uiengine/lua_values.h"

namespace lua_sqlite {

// The id in argument 2 read through select(id, record) into a zeroed record; none when the
// record is not stored (the record's id, read by id_of, then differs from the one asked).
template <class Record, class Select>
std::optional<Record> StoredRecordArg(lua_State* L, std::uint64_t (Record::*id_of)() const, Select select) {
  const std::int64_t id = IdFromScript(L, 2);
  Record record;
  select(id, record);
  if ((record.*id_of)() != static_cast<std::uint64_t>(id)) return std::nullopt;
  return record;
}

}  // namespace lua_sqlite
