// A transaction as a guard: rolled back unless Commit() ran.
#pragma once

#include "app/store/CppSQLite3DB.h"
#include "talk_base/base/logging.h"

// The rollback runs while an exception unwinds, before the store's catch block writes
// the error line, so a failing rollback is logged here, never thrown. A failing begin
// throws from the constructor: no transaction is open and nothing is rolled back.
class SqlTransaction {
 public:
  explicit SqlTransaction(CppSQLite3DB& db) : db_(db) { db_.execUpdate("begin transaction;"); }
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;
  ~SqlTransaction() {
    if (!open_) return;
    try {
      db_.execUpdate("rollback transaction;");
    } catch (const CppSQLite3Exception& e) {
      LOG(LS_WARNING) << "rollback failed: " << e.errorMessage();
    }
  }
  void Commit() {
    if (!db_.isAutoCommit()) db_.execUpdate("commit transaction;");
    open_ = false;  // a throwing commit leaves open_ set, and the destructor rolls back
  }

 private:
  CppSQLite3DB& db_;
  bool open_ = true;
};
