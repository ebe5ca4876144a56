// The client's local store: the paths of its database files, the connections to them
// with the locks that serialise each, and the transactions the store classes run on them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/store/CppSQLite3DB.h"
#include "app/store/SavedLoginConnection.h"
#include "app/store/SqlTransaction.h"
#include "app/store/sql_steps.h"
#include "app/store/store_error_line.h"
#include "talk_base/base/CriticalLock.h"

// Used from the services' network threads and the UI thread. Methods on the user
// database hold the store lock for their whole run; those on loginfo.db share one kept
// connection under a lock of their own, and the file checks open connections of their
// own. The store classes (OrvaneUserStore and the others) hold the SQL; their methods
// return 1, or 0 after their error line; no database error leaves them.
class OrvaneSqlite {
 public:
  // The process's store, made on the first call and destroyed at exit.
  static OrvaneSqlite& instance();

  OrvaneSqlite();                                // data root: the folder above the program's folder
  explicit OrvaneSqlite(std::string data_root);  // another root, with or without a trailing '/'
  OrvaneSqlite(const OrvaneSqlite&) = delete;
  OrvaneSqlite& operator=(const OrvaneSqlite&) = delete;
  ~OrvaneSqlite();

  // Where the current user's id comes from: the program plugs in the main object's
  // process-wide id. Until then the id is 0.
  void SetCurrentUserSource(std::function<std::uint64_t()> source);
  std::uint64_t CurrentUserId() const;

  // Paths, each with '/'; the user and image paths are set by their checks.
  std::string GetDataRoot() const;
  std::string GetUserDbPath() const;
  std::string GetCommonDbPath() const;
  std::string GetLoginDbPath() const;
  std::string GetImageDbPath() const;

  // File checks: never raise; a failure is reported on the debugger output.
  int checkLoginDB();
  // 1 when the user database already held its schema, 0 when it was new, had lost
  // tables, or the check failed. Missing tables are made either way.
  int checkUserDB();
  int checkImageDB();

  // Checks the user's files and opens the user connection (closing an earlier one).
  // The result of checkUserDB, or 0 when the connection cannot be opened.
  int Initialize();
  void Uninitialize();
  // First step of saving the cached lists: databases of older clients may lack the
  // broadcast table.
  int EnsureBroadcastTable();

  // The roads the store classes take to the connections. Each runs its body under the
  // lock that serialises its connection and gives 1, or 0 after the error line named
  // log_name when the database raised (a transaction of the body has rolled back).
  // body(user connection).
  template <class Body>
  int OnUserDb(const char* log_name, Body body);
  // The same in one transaction.
  template <class Write>
  int WriteUserDb(const char* log_name, Write write);
  // Replaces a whole table of the user database in one transaction: the delete, then
  // bind(statement, row) + execute for each row, in the range's order.
  template <class Range, class Bind>
  int ReplaceUserTable(const char* log_name, const char* delete_sql, const char* insert_sql, const Range& rows,
                       Bind bind);
  // Runs a select on the user database and hands each row to read(query).
  template <class Read>
  int ReadUserRows(const char* log_name, const char* select_sql, Read read);
  // body(connection) on common.db, opened read-only for this call alone (a missing file
  // is a failure, never made anew).
  template <class Body>
  int OnCommonDb(const char* log_name, Body body);
  // body(kept loginfo.db connection); serialised with every other saved-login call.
  template <class Body>
  int OnLoginDb(const char* log_name, StoreLineSink sink, Body body);
  // The same in one transaction.
  template <class Write>
  int WriteLoginDb(const char* log_name, StoreLineSink sink, Write write);

 private:
  // Opens a connection on loginfo.db, creating the file owner-only when absent.
  void OpenLoginDb(CppSQLite3DB& db) const;
  // loginfo.db's kept connection: opened on the first saved-login call, so every later
  // one skips the open and the compiles. Under login_mutex_.
  SavedLoginConnection& KeptLoginDb();
  std::string UserFolder(std::uint64_t user_id) const;

  mutable std::mutex fields_mutex_;  // guards the paths and the user source, never held across I/O
  std::string data_root_;
  std::string common_db_path_;
  std::string login_db_path_;
  std::string user_db_path_;
  std::string image_db_path_;
  std::function<std::uint64_t()> current_user_;

  // Serialises the saved-login calls of every thread; taken before fields_mutex_, never
  // together with lock_.
  std::mutex login_mutex_;
  std::unique_ptr<SavedLoginConnection> login_db_;  // null until the first saved-login call

  talk_base::CriticalLock lock_;  // the store lock: every use of user_db_
  CppSQLite3DB user_db_;          // open from Initialize to the store's end
};

template <class Body>
int OrvaneSqlite::OnUserDb(const char* log_name, Body body) {
  talk_base::ScopedCriticalLock guard(lock_);
  return RunReported(log_name, StoreLineSink::Sensitive, [&] { body(user_db_); });
}

template <class Write>
int OrvaneSqlite::WriteUserDb(const char* log_name, Write write) {
  return OnUserDb(log_name, [&](CppSQLite3DB& db) {
    SqlTransaction tx(db);
    write(db);  // its statements end here, before the commit
    tx.Commit();
  });
}

template <class Range, class Bind>
int OrvaneSqlite::ReplaceUserTable(const char* log_name, const char* delete_sql, const char* insert_sql,
                                   const Range& rows, Bind bind) {
  return WriteUserDb(log_name, [&](CppSQLite3DB& db) {
    CppSQLite3Statement insert = db.compileStatement(insert_sql);
    db.execUpdateFormat("%s", delete_sql);  // inside the transaction: a failure keeps the old rows
    for (const auto& row : rows) {  // one statement, reused: bind and run
      bind(insert, row);
      insert.execUpdate();  // leaves the statement reset for the next row
    }
  });
}

template <class Read>
int OrvaneSqlite::ReadUserRows(const char* log_name, const char* select_sql, Read read) {
  return OnUserDb(log_name, [&](CppSQLite3DB& db) { ForEachRow(db, select_sql, read); });
}

template <class Body>
int OrvaneSqlite::OnCommonDb(const char* log_name, Body body) {
  talk_base::ScopedCriticalLock guard(lock_);
  return RunReported(log_name, StoreLineSink::Sensitive, [&] {
    CppSQLite3DB db;
    db.openReadOnly(GetCommonDbPath().c_str());
    body(db);
  });
}

template <class Body>
int OrvaneSqlite::OnLoginDb(const char* log_name, StoreLineSink sink, Body body) {
  std::scoped_lock guard(login_mutex_);
  return RunReported(log_name, sink, [&] { body(KeptLoginDb()); });
}

template <class Write>
int OrvaneSqlite::WriteLoginDb(const char* log_name, StoreLineSink sink, Write write) {
  return OnLoginDb(log_name, sink, [&](SavedLoginConnection& login) {
    SqlTransaction tx(login.db);
    write(login);
    tx.Commit();
  });
}
