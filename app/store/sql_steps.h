// Small steps the store's methods share, each on a connection the caller holds.
#pragma once

#include <cstdint>

#include "app/store/CppSQLite3DB.h"

// Runs a statement whose one parameter is an id, e.g. "delete from t where id=$id;".
inline void ExecWithId(CppSQLite3DB& db, const char* sql, const char* param, std::int64_t id) {
  CppSQLite3Statement statement = db.compileStatement(sql);
  statement.bindInt64(param, id);
  statement.execUpdate();
}

// Runs a select and hands each row to read(query), in the order SQLite gives them.
template <class Read>
void ForEachRow(CppSQLite3DB& db, const char* sql, Read read) {
  CppSQLite3Query query = db.execQuery(sql);
  while (!query.eof()) {
    read(query);
    query.nextRow();
  }
  query.finalize();
}
