// A compiled statement whose values are bound by index (from 1) or by "$name".
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "app/store/CppSQLite3Query.h"
#include "app/store/sqlite_handles.h"

class CppSQLite3Statement {
 public:
  CppSQLite3Statement() = default;
  CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt);  // takes the statement
  CppSQLite3Statement(CppSQLite3Statement&&) noexcept = default;
  CppSQLite3Statement& operator=(CppSQLite3Statement&&) noexcept = default;
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
  virtual ~CppSQLite3Statement() = default;  // finalizes, ignoring SQLite's result

  // Runs the statement to its end and resets it; the changed rows. A failing step also
  // resets the statement before the raise, so either way it can be bound and run again.
  int execUpdate();
  // Runs a select; the query borrows this statement and must end before it.
  CppSQLite3Query execQuery();

  void bindTextByIndex(int index, const char* value);
  void bindTextByIndex(int index, const char* value, int length);  // bytes, no terminator needed
  void bindIntByIndex(int index, int value);
  void bindInt64ByIndex(int index, std::int64_t value);
  void bindNullByIndex(int index);
  int paramIndex(const char* name) const;  // the name with its '$'
  void bindText(const char* name, const char* value) { bindTextByIndex(paramIndex(name), value); }
  void bindText(const char* name, const char* value, int length) {
    bindTextByIndex(paramIndex(name), value, length);
  }
  void bindInt(const char* name, int value) { bindIntByIndex(paramIndex(name), value); }
  void bindInt64(const char* name, std::int64_t value) { bindInt64ByIndex(paramIndex(name), value); }
  // The same 64 bits stored as SQLite's signed integer.
  void bindUInt64(const char* name, std::uint64_t value) { bindInt64(name, static_cast<std::int64_t>(value)); }
  void bindNull(const char* name) { bindNullByIndex(paramIndex(name)); }

  void reset();  // bindings stay
  // Resets whatever state the last step left and unbinds every value; never throws, so a
  // kept statement can drop a secret on every way out, a failed step included.
  void forgetBindings() noexcept;
  void finalize();

 private:
  void checkDB() const;
  void checkVM() const;

  sqlite3* db_ = nullptr;  // borrowed: the connection outlives its statements
  StatementHandle stmt_;   // null once finalized or moved away
};
