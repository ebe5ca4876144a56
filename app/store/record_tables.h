// Tables of the user database that keep one packed record a row, each column bound and
// read by name at its offset in the record (see record_columns.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/record_columns.h"

// A record, or a map entry's record.
template <class Row>
auto RecordBytesOf(const Row& row) {
  if constexpr (requires { row.second.bytes(); }) {
    return row.second.bytes();
  } else {
    return row.bytes();
  }
}

// Replaces the whole table with one row per record of rows, in their order.
template <class Range>
int ReplaceRecordTable(OrvaneSqlite& store, const char* log_name, const char* table,
                       std::span<const RecordColumn> columns, const Range& rows) {
  const std::string remove = std::string("delete from ") + table + ";";
  const std::string insert = InsertText(table, columns);
  return store.ReplaceUserTable(log_name, remove.c_str(), insert.c_str(), rows,
                                [columns](CppSQLite3Statement& statement, const auto& row) {
                                  BindRecordColumns(statement, columns, RecordBytesOf(row));
                                });
}

// Replaces the one row whose key column holds id with the record's.
inline int ReplaceRecordRow(OrvaneSqlite& store, const char* log_name, const char* table, const char* key,
                            std::int64_t id, std::span<const RecordColumn> columns,
                            std::span<const std::uint8_t> record) {
  const std::string remove = std::string("delete from ") + table + " where " + key + "=$" + key + ";";
  const std::string param = std::string("$") + key;
  const std::string insert_text = InsertText(table, columns);
  return store.WriteUserDb(log_name, [&](CppSQLite3DB& db) {
    ExecWithId(db, remove.c_str(), param.c_str(), id);
    CppSQLite3Statement insert = db.compileStatement(insert_text.c_str());
    BindRecordColumns(insert, columns, record);
    insert.execUpdate();
  });
}

// Runs the select and hands add() one Record a row, read from its columns.
template <class Record, class Add>
int ReadRecordRows(OrvaneSqlite& store, const char* log_name, const std::string& select,
                   std::span<const RecordColumn> columns, Add add) {
  return store.ReadUserRows(log_name, select.c_str(), [&](const CppSQLite3Query& row) {
    Record record;
    ReadRecordColumns(row, columns, record.mutable_bytes());
    add(record);
  });
}
