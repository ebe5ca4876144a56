// The version tables of groups and discussions: one row per id with two versions, bound
// and read by position in that order (the inserts name ?1..?3, the selects list them so).
// The lists are arrays kept ascending by id, one entry per id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
                      const std::vector<Record>& rows) {
  const std::string remove = std::string("delete from ") + c.table + ";";
  const std::string insert = std::string("insert into ") + c.table + "(" + c.columns + ") values(?1,?2,?3);";
  return store.ReplaceUserTable(log_name, remove.c_str(), insert.c_str(), rows,
                                [&c](CppSQLite3Statement& statement, const Record& e) {
                                  statement.bindInt64ByIndex(1, e.*c.id);
                                  statement.bindIntByIndex(2, e.*c.info);
                                  statement.bindIntByIndex(3, e.*c.member);
                                });
}

// Puts a list back in its order after rows were appended to what it held: ascending by
// id, one entry per id, and of two entries for one id the earlier stays, so an entry
// the caller held wins over a row read.
template <class Record>
void KeepOneEntryPerId(std::vector<Record>& list, std::int64_t Record::*id) {
  const auto before = [id](const Record& a, const Record& b) { return a.*id < b.*id; };
  const auto out_of_order = [id](const Record& a, const Record& b) { return !(a.*id < b.*id); };
  // The usual case costs one pass: an empty list filled with the rows as a save wrote them.
  if (std::adjacent_find(list.begin(), list.end(), out_of_order) == list.end()) return;
  std::stable_sort(list.begin(), list.end(), before);
  const auto same_id = [id](const Record& a, const Record& b) { return a.*id == b.*id; };
  list.erase(std::unique(list.begin(), list.end(), same_id), list.end());
}

template <class Record>
int LoadIdAndVersions(OrvaneSqlite& store, const char* log_name, const IdAndVersions<Record>& c,
                      std::vector<Record>& out) {
  const std::string count = std::string("select count(*) from ") + c.table + ";";
  const std::string select = std::string("select ") + c.columns + " from " + c.table + ";";
  return store.OnUserDb(log_name, [&](CppSQLite3DB& db) {
    // Sized once for every row: growing the array on the way would copy it and touch
    // about twice its memory, which a large list pays for in page faults.
    const int rows = db.execScalar(count.c_str());
    out.reserve(out.size() + static_cast<std::size_t>(std::max(rows, 0)));
    try {
      ForEachRow(db, select.c_str(), [&c, &out](const CppSQLite3Query& row) {
        Record record;
        record.*c.id = row.getInt64FieldByIndex(0);
        record.*c.info = row.getIntFieldByIndex(1);
        record.*c.member = row.getIntFieldByIndex(2);
        out.push_back(record);
      });
    } catch (...) {
      KeepOneEntryPerId(out, c.id);  // the rows read before a failure stay, in order
      throw;
    }
    KeepOneEntryPerId(out, c.id);
  });
}
