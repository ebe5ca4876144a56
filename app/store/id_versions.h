// The version tables of groups and discussions: one row per id with two versions, bound
// and read by position in that order (the inserts name ?1..?3, the selects list them so).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "app/store/OrvaneSqlite.h"

template <class Record>
struct IdAndVersions {
  const char* table;  // columns: id, info version, member version
  const char* columns;
  std::int64_t Record::*id;
  std::int32_t Record::*info;
  std::int32_t Record::*member;
};

template <class Record>
int SaveIdAndVersions(OrvaneSqlite& store, const char* log_name, const IdAndVersions<Record>& c,
                      const std::map<std::int64_t, Record>& rows) {
  const std::string remove = std::string("delete from ") + c.table + ";";
  const std::string insert = std::string("insert into ") + c.table + "(" + c.columns + ") values(?1,?2,?3);";
  return store.ReplaceUserTable(log_name, remove.c_str(), insert.c_str(), rows,
                                [&c](CppSQLite3Statement& statement, const std::pair<const std::int64_t, Record>& e) {
                                  statement.bindInt64ByIndex(1, e.second.*c.id);
                                  statement.bindIntByIndex(2, e.second.*c.info);
                                  statement.bindIntByIndex(3, e.second.*c.member);
                                });
}

template <class Record>
int LoadIdAndVersions(OrvaneSqlite& store, const char* log_name, const IdAndVersions<Record>& c,
                      std::map<std::int64_t, Record>& out) {
  const std::string select = std::string("select ") + c.columns + " from " + c.table + ";";
  return store.ReadUserRows(log_name, select.c_str(), [&c, &out](const CppSQLite3Query& row) {
    Record record;
    record.*c.id = row.getInt64FieldByIndex(0);
    record.*c.info = row.getIntFieldByIndex(1);
    record.*c.member = row.getIntFieldByIndex(2);
    // Rows come back in the order they were written, the map's own: the hint makes each
    // insert constant time. An id already held keeps its entry.
    out.emplace_hint(out.end(), record.*c.id, record);
  });
}
