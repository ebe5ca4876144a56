/*
 * Wraps one compiled SQLite statement: values are bound by index or by parameter name, the
 * statement is stepped, and the result comes back as either a count of changed rows or a query
 * that reads rows from the same statement. Each entry point checks the connection pointer and/or
 * the statement handle first. A failing SQLite call raises CppSQLite3Exception with SQLite's code
 * and, after a step, the connection's message. execUpdate and a failing execQuery reset the
 * statement so it can be bound and run again, while a successful execQuery leaves the stepped
 * statement to the query it returns. reset keeps the bindings, forgetBindings drops them without
 * throwing, and finalize releases the handle.
 */
#include "app/store/CppSQLite3Statement.h"

#include <string>

#include "app/store/CppSQLite3Exception.h"

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

void CppSQLite3Statement::checkDB() const {
  if (db_ == nullptr) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

void CppSQLite3Statement::checkVM() const {
  if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

int CppSQLite3Statement::execUpdate() {
  checkDB();
  checkVM();
  // SQLITE_DONE is the only success for an update, so a statement that yields a row (SQLITE_ROW)
  // takes the raising path below.
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_DONE) {
    // sqlite3_changes reports the last completed statement on the connection, so it is read
    // straight after this step and before anything else runs on db_.
    const int changes = sqlite3_changes(db_);
    const int reset_rc = sqlite3_reset(stmt_.get());
    if (reset_rc != SQLITE_OK) throw CppSQLite3Exception(reset_rc, sqlite3_errmsg(db_));
    return changes;
  }
  // The reset's return code repeats the failed step's error, so that code, together with the
  // connection's message, is what gets raised.
  const int reset_rc = sqlite3_reset(stmt_.get());
  throw CppSQLite3Exception(reset_rc, sqlite3_errmsg(db_));
}

CppSQLite3Query CppSQLite3Statement::execQuery() {
  checkDB();
  checkVM();
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    // A select that matches no row steps to SQLITE_DONE, which gives a query already at its end;
    // owns=false means the query will not finalize this statement.
    return CppSQLite3Query(db_, stmt_.get(), rc == SQLITE_DONE, /*owns=*/false);
  }
  // The statement is reset before the raise so that the caller can rebind it and run it again.
  const int reset_rc = sqlite3_reset(stmt_.get());
  throw CppSQLite3Exception(reset_rc, sqlite3_errmsg(db_));
}

// A length of -1 makes SQLite read the text up to its terminator.
void CppSQLite3Statement::bindTextByIndex(int index, const char* value) { bindTextByIndex(index, value, -1); }

void CppSQLite3Statement::bindTextByIndex(int index, const char* value, int length) {
  checkVM();
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so value may be freed or reused
  // as soon as this returns.
  const int rc = sqlite3_bind_text(stmt_.get(), index, value, length, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding string param");
}

void CppSQLite3Statement::bindIntByIndex(int index, int value) {
  checkVM();
  const int rc = sqlite3_bind_int(stmt_.get(), index, value);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding int param");
}

void CppSQLite3Statement::bindInt64ByIndex(int index, std::int64_t value) {
  checkVM();
  const int rc = sqlite3_bind_int64(stmt_.get(), index, value);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding int param");
}

void CppSQLite3Statement::bindNullByIndex(int index) {
  checkVM();
  const int rc = sqlite3_bind_null(stmt_.get(), index);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding NULL param");
}

int CppSQLite3Statement::paramIndex(const char* name) const {
  checkVM();
  // SQLite gives 0 for a name the statement lacks, and a null name is mapped to 0 too, so both
  // raise the same error; for example, "$id" in "values($id)" is index 1.
  const int index = name != nullptr ? sqlite3_bind_parameter_index(stmt_.get(), name) : 0;
  if (index == 0) {
    // The name goes in as text, never as a format.
    const std::string text = std::string("Parameter '") + (name != nullptr ? name : "") + "' is not valid for this statement";
    throw CppSQLite3Exception(CPPSQLITE_ERROR, text.c_str());
  }
  return index;
}

void CppSQLite3Statement::reset() {
  // A finalized or moved-from statement has nothing to reset, so the call does nothing.
  if (!stmt_) return;
  const int rc = sqlite3_reset(stmt_.get());
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sqlite3_errmsg(db_));
}

void CppSQLite3Statement::forgetBindings() noexcept {
  if (!stmt_) return;
  (void)sqlite3_reset(stmt_.get());  // repeats the last step's error, which was reported already
  (void)sqlite3_clear_bindings(stmt_.get());
}

void CppSQLite3Statement::finalize() {
  if (!stmt_) return;
  // On a failing release, the code is raised with the connection's message.
  const int rc = ReleaseStatement(stmt_);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sqlite3_errmsg(db_));
}
