// A select stepped one row at a time over a compiled statement.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "app/store/sqlite_handles.h"

class CppSQLite3Query {
 public:
  CppSQLite3Query() = default;
  // Takes the statement, already stepped once (eof: that step returned SQLITE_DONE).
  // owns = false: the statement belongs to a CppSQLite3Statement, which must outlive
  // this query; the query then only resets it.
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool owns);
  CppSQLite3Query(CppSQLite3Query&&) noexcept = default;
  CppSQLite3Query& operator=(CppSQLite3Query&&) noexcept = default;  // releases its own first
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  virtual ~CppSQLite3Query() = default;  // releases the statement, ignoring SQLite's result

  bool eof() const;
  int numFields() const;
  int fieldIndex(const char* name) const;
  const char* fieldName(int index) const;
  int fieldDataType(int index) const;
  bool fieldIsNull(int index) const { return fieldDataType(index) == SQLITE_NULL; }

  int getIntFieldByIndex(int index, int null_value = 0) const;
  std::int64_t getInt64FieldByIndex(int index, std::int64_t null_value = 0) const;
  // SQLite's own text: valid until the next step or the query's end. Copy it out.
  const char* getStringFieldByIndex(int index, const char* null_value = "") const;
  int getIntField(const char* name, int null_value = 0) const;
  std::int64_t getInt64Field(const char* name, std::int64_t null_value = 0) const;
  const char* getStringField(const char* name, const char* null_value = "") const;

  void nextRow();
  void finalize();

 private:
  void checkVM() const;
  void checkIndex(int index) const;

  sqlite3* db_ = nullptr;  // borrowed: the connection outlives its queries
  StatementHandle stmt_;   // null once finalized, failed or moved away
  bool eof_ = true;
  int cols_ = 0;
};
