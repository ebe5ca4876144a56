// Ownership of SQLite statement handles for the access classes.
#pragma once

#include <sqlite3.h>

#include <memory>

// A query made by a statement borrows that statement: releasing it only resets the
// statement, which its owner finalizes later. Everything else owns and finalizes.
struct StatementRelease {
  bool finalize = true;
  void operator()(sqlite3_stmt* stmt) const noexcept {
    if (finalize) {
      sqlite3_finalize(stmt);
    } else {
      sqlite3_reset(stmt);
    }
  }
};

using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementRelease>;

// Hands the handle back to SQLite now and returns SQLite's result, so a caller that
// must report a failure can. The handle is null afterwards whatever the result.
inline int ReleaseStatement(StatementHandle& handle) {
  if (!handle) return SQLITE_OK;
  const bool finalize = handle.get_deleter().finalize;
  sqlite3_stmt* stmt = handle.release();
  return finalize ? sqlite3_finalize(stmt) : sqlite3_reset(stmt);
}
