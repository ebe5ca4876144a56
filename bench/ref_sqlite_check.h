/* The reference programs' one way to meet an SQLite failure: say it and end. */
#pragma once

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

static inline void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    exit(1);
  }
}
