// Helpers for the store's tests: a temp data root, a store on it, raw looks at files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/store/CppSQLite3DB.h"
#include "app/store/OrvaneSqlite.h"
#include "tests/support/TempDir.h"

namespace store_test {

inline std::unique_ptr<OrvaneSqlite> MakeStore(const std::string& root, std::uint64_t user_id) {
  auto store = std::make_unique<OrvaneSqlite>(root);
  store->SetCurrentUserSource([user_id] { return user_id; });
  return store;
}

inline std::int64_t Scalar(const std::string& path, const char* sql) {
  CppSQLite3DB db;
  db.open(path.c_str());
  CppSQLite3Query q = db.execQuery(sql);
  return q.eof() ? -1 : q.getInt64FieldByIndex(0, -2);
}

inline void Exec(const std::string& path, const char* sql) {
  CppSQLite3DB db;
  db.open(path.c_str());
  db.execUpdate(sql);
}

inline std::vector<std::string> Tables(const std::string& path) {
  CppSQLite3DB db;
  db.open(path.c_str());
  std::vector<std::string> names;
  for (CppSQLite3Query q = db.execQuery("select name from sqlite_master where type='table' order by name;");
       !q.eof(); q.nextRow()) {
    names.emplace_back(q.getStringFieldByIndex(0));
  }
  return names;
}

}  // namespace store_test
