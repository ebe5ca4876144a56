// SQLite's functions as the store calls them: through a table filled from libsqlite3 the
// first time the store needs SQLite, not linked into the programs, so a start that opens
// no database (the login database's check reads its header itself) neither loads nor
// relocates it.
//
// Callers write sqlite::step(...) where they would write sqlite3_step(...). A name called
// without sqlite:: fails to link, as the library is not on the programs' link line. Only
// a road that opens a database asks whether the table loaded: every other call needs a
// connection or a statement, which only a loaded table hands out.
#pragma once

#include <sqlite3.h>

#define ORVANE_SQLITE_CALLS(X)                                                                                        \
  X(bind_int) X(bind_int64) X(bind_null) X(bind_parameter_index) X(bind_text) X(busy_timeout) X(changes)              \
  X(clear_bindings) X(close) X(close_v2) X(column_count) X(column_int) X(column_int64) X(column_name) X(column_text) \
  X(column_type) X(errmsg) X(exec) X(finalize) X(free) X(free_table) X(get_autocommit) X(get_table)                  \
  X(last_insert_rowid) X(open_v2) X(prepare_v2) X(reset) X(step) X(vmprintf)

struct SqliteCalls {
  bool loaded = false;  // false: the library or one of the calls could not be found
#define ORVANE_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name = nullptr;
  ORVANE_SQLITE_CALLS(ORVANE_SQLITE_MEMBER)
#undef ORVANE_SQLITE_MEMBER
};

// The table, loaded by the first call on any thread; a failure is logged once.
const SqliteCalls& Sqlite();

inline bool SqliteLoaded() { return Sqlite().loaded; }

namespace sqlite {
#define ORVANE_SQLITE_FORWARD(name)    \
  template <class... Args>             \
  inline auto name(Args... args) {     \
    return ::Sqlite().name(args...);   \
  }
ORVANE_SQLITE_CALLS(ORVANE_SQLITE_FORWARD)
#undef ORVANE_SQLITE_FORWARD
}  // namespace sqlite
