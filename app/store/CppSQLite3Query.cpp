/*
 * Holds a statement that has already been stepped once and steps it further on nextRow, with eof_
 * marking the end. Each field reader checks that the statement is still there and that the index
 * lies in 0..cols_-1; the by-name readers first find the index through fieldIndex. Once the
 * statement is released, by finalize or by a failed step, every reader throws.
 */
#include "app/store/CppSQLite3Query.h"

#include <cstring>

#include "app/store/CppSQLite3Exception.h"

// The column count is read once here and serves every index check.
CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool owns)
    : db_(db), stmt_(stmt, StatementRelease{owns}), eof_(eof), cols_(sqlite3_column_count(stmt)) {}

void CppSQLite3Query::checkVM() const {
  if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Query::checkIndex(int index) const {
  if (index < 0 || index >= cols_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
}

bool CppSQLite3Query::eof() const {
  checkVM();
  return eof_;
}

int CppSQLite3Query::numFields() const {
  checkVM();
  return cols_;
}

// Names are compared exactly, case included, in column order, so the first of two columns with one
// name wins; a null or unknown name throws.
int CppSQLite3Query::fieldIndex(const char* name) const {
  checkVM();
  if (name != nullptr) {
    for (int i = 0; i < cols_; ++i) {
      const char* column = sqlite3_column_name(stmt_.get(), i);
      if (column != nullptr && std::strcmp(name, column) == 0) return i;
    }
  }
  throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field name requested");
}

const char* CppSQLite3Query::fieldName(int index) const {
  checkVM();
  checkIndex(index);
  return sqlite3_column_name(stmt_.get(), index);
}

int CppSQLite3Query::fieldDataType(int index) const {
  checkVM();
  checkIndex(index);
  return sqlite3_column_type(stmt_.get(), index);
}

// SQLite reads NULL as 0 itself; asking the column's type first costs a call, and a
// lock of the connection, per field of every row.
int CppSQLite3Query::getIntFieldByIndex(int index, int null_value) const {
  checkVM();
  checkIndex(index);
  // getIntField("ci_fid", -1) on a NULL gives -1, while the default 0 costs only the single
  // sqlite3_column_int call.
  if (null_value != 0 && sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return null_value;
  return sqlite3_column_int(stmt_.get(), index);
}

std::int64_t CppSQLite3Query::getInt64FieldByIndex(int index, std::int64_t null_value) const {
  checkVM();
  checkIndex(index);
  if (null_value != 0 && sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return null_value;
  return sqlite3_column_int64(stmt_.get(), index);
}

const char* CppSQLite3Query::getStringFieldByIndex(int index, const char* null_value) const {
  // fieldDataType also makes the statement and index checks.
  if (fieldDataType(index) == SQLITE_NULL) return null_value;
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
}

int CppSQLite3Query::getIntField(const char* name, int null_value) const {
  return getIntFieldByIndex(fieldIndex(name), null_value);
}

std::int64_t CppSQLite3Query::getInt64Field(const char* name, std::int64_t null_value) const {
  return getInt64FieldByIndex(fieldIndex(name), null_value);
}

const char* CppSQLite3Query::getStringField(const char* name, const char* null_value) const {
  return getStringFieldByIndex(fieldIndex(name), null_value);
}

void CppSQLite3Query::nextRow() {
  checkVM();
  if (eof_) return;  // stepping past the end would start the select over
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_DONE) {
    eof_ = true;
  } else if (rc != SQLITE_ROW) {
    // The statement is released before the throw, so afterward any read raises "Null Virtual
    // Machine pointer".
    const int release_rc = ReleaseStatement(stmt_);
    throw CppSQLite3Exception(release_rc, sqlite3_errmsg(db_));
  }
}

void CppSQLite3Query::finalize() {
  // A second finalize, or one after a failed step, does nothing.
  if (!stmt_) return;
  const int rc = ReleaseStatement(stmt_);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sqlite3_errmsg(db_));
}
