/*
 * Wraps one sqlite3 handle: each open, read-write or read-only, first closes any earlier
 * connection and then reapplies the stored busy time-out. Later calls check the handle and turn
 * every non-OK SQLite result into a CppSQLite3Exception. Selects are compiled here and handed to
 * CppSQLite3Query after one step, while getTable copies a whole result into a CppSQLite3Table.
 */
#include "app/store/CppSQLite3DB.h"

#include <cstdarg>
#include <string>

#include "platform/debug_output.h"
#include "talk_base/base/bounded_text.h"

// close() throws only when sqlite3_close refuses, and then db_ is still set, so the fallback here
// receives the same handle.
CppSQLite3DB::~CppSQLite3DB() {
  try {
    close();
  } catch (const CppSQLite3Exception&) {
    // A statement still alive keeps the connection busy: let SQLite close it once the
    // last statement is finalized instead of leaking it.
    sqlite3_close_v2(db_);
  }
}

void CppSQLite3DB::checkDB() const {
  if (db_ == nullptr) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

int CppSQLite3DB::open(const char* path) { return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

int CppSQLite3DB::openReadOnly(const char* path) { return openWith(path, SQLITE_OPEN_READONLY); }

int CppSQLite3DB::openWith(const char* path, int flags) {
  close();  // a re-login opens again: never leak the connection it replaces
  // path_ is recorded before the attempt, so path() names the file even when the open failed; db_
  // then stays null, as close() left it.
  path_ = path != nullptr ? path : "";
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    CppSQLite3Exception error(rc, sqlite3_errmsg(db));  // the text lives in the handle
    sqlite3_close(db);  // SQLite hands out a handle even when the open fails
    throw error;
  }
  db_ = db;
  return setBusyTimeout(busy_timeout_ms_);
}

void CppSQLite3DB::close() {
  if (db_ == nullptr) return;
  if (sqlite3_close(db_) != SQLITE_OK) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Unable to close database");
  db_ = nullptr;
}

int CppSQLite3DB::execUpdate(const char* sql) {
  checkDB();
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, error, /*free_message=*/true);
  // sqlite3_changes counts the rows of the last completed insert, update or delete only, so a
  // batch of two updates reports the second one's rows.
  return sqlite3_changes(db_);
}

int CppSQLite3DB::execUpdateFormat(const char* format, ...) {
  checkDB();
  va_list args;
  va_start(args, format);
  const std::string text = talk_base::FormatString(format, args);
  va_end(args);
  platform::DebugOutput(text + "\r\n");
  return execUpdate(text.c_str());
}

sqlite3_stmt* CppSQLite3DB::compile(const char* sql) {
  checkDB();
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sqlite3_errmsg(db_));
  return stmt;
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* sql) {
  return CppSQLite3Statement(db_, compile(sql));
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* sql) {
  // The handle finalizes the statement on any throw until release() hands it to the query; a first
  // step of SQLITE_ROW means a row is ready, SQLITE_DONE an empty result.
  StatementHandle stmt(compile(sql));
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    return CppSQLite3Query(db_, stmt.release(), rc == SQLITE_DONE, /*owns=*/true);
  }
  // The code raised is the one the release returns, with the connection's current message.
  const int finalize_rc = ReleaseStatement(stmt);
  throw CppSQLite3Exception(finalize_rc, sqlite3_errmsg(db_));
}

int CppSQLite3DB::execScalar(const char* sql, int null_value) {
  CppSQLite3Query query = execQuery(sql);
  // A select without rows or columns is an error rather than a value; a NULL in the first column
  // gives null_value.
  if (query.eof() || query.numFields() < 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
  return query.getIntFieldByIndex(0, null_value);
}

bool CppSQLite3DB::tableExists(const char* table) {
  CppSQLite3Statement count =
      compileStatement("select count(*) from sqlite_master where type='table' and name=$name;");
  // The name is bound, not formatted in, so a quote in it cannot end the literal; a null name is
  // bound as "".
  count.bindText("$name", table != nullptr ? table : "");
  CppSQLite3Query query = count.execQuery();
  return !query.eof() && query.getIntFieldByIndex(0, 0) > 0;
}

CppSQLite3Table CppSQLite3DB::getTable(const char* sql) {
  checkDB();
  char** results = nullptr;
  int rows = 0;
  int cols = 0;
  char* error = nullptr;
  const int rc = sqlite3_get_table(db_, sql, &results, &rows, &cols, &error);
  if (rc != SQLITE_OK) {
    sqlite3_free_table(results);
    throw CppSQLite3Exception(rc, error, /*free_message=*/true);
  }
  return CppSQLite3Table(results, rows, cols);
}

std::int64_t CppSQLite3DB::lastRowId() const {
  checkDB();  // SQLite reads through the handle unchecked
  return sqlite3_last_insert_rowid(db_);
}

int CppSQLite3DB::setBusyTimeout(int ms) {
  busy_timeout_ms_ = ms;
  if (db_ == nullptr) return SQLITE_OK;  // applied by the next open
  return sqlite3_busy_timeout(db_, ms);
}

bool CppSQLite3DB::isAutoCommit() const {
  checkDB();
  return sqlite3_get_autocommit(db_) != 0;
}
