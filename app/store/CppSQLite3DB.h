// One SQLite connection; every failure is raised as a CppSQLite3Exception.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "app/store/CppSQLite3Exception.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/CppSQLite3Statement.h"
#include "app/store/CppSQLite3Table.h"

// Used by one thread at a time; the store serialises its shared connection with its lock.
class CppSQLite3DB {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 60000;

  CppSQLite3DB() = default;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  virtual ~CppSQLite3DB();  // closes, never raises

  // Closes a connection already open first. SQLite creates the file when absent.
  // Returns the result of applying the busy time-out.
  int open(const char* path);
  // Opens an existing file for reading only: a missing file fails instead of being made.
  int openReadOnly(const char* path);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  int execUpdate(const char* sql);  // may hold several statements; the changed rows
  // printf-formatted statement, echoed to the debugger output. Only for texts the
  // program itself makes: a value from outside is bound, never formatted in.
  int execUpdateFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  CppSQLite3Statement compileStatement(const char* sql);
  CppSQLite3Query execQuery(const char* sql);
  int execScalar(const char* sql, int null_value = 0);
  bool tableExists(const char* table);
  CppSQLite3Table getTable(const char* sql);
  std::int64_t lastRowId() const;
  int setBusyTimeout(int ms);  // kept and applied again by every open
  bool isAutoCommit() const;   // no transaction open

 private:
  void checkDB() const;
  int openWith(const char* path, int flags);
  sqlite3_stmt* compile(const char* sql);

  sqlite3* db_ = nullptr;  // owned; null when closed
  int busy_timeout_ms_ = kDefaultBusyTimeoutMs;
  std::string path_;  // the last path opened
};
