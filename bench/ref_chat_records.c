/* The chat store's insert and page statements through SQLite's C API: COUNT received
 * personal records inserted one by one (each its own transaction), then every record
 * paged oldest first, PAGE at a time (the first page by its offset, each next one after the
 * last row given), each row's text copied out. Starts from no
 * ROOT/chatrecord.db. Prints "insert_s", "page_s" and both as "section_s". */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "bench/ref_sqlite_check.h"

/* Elapsed seconds from a to b. A negative nanosecond difference is absorbed by the whole seconds:
   1.9 s to 2.1 s gives (2 - 1) + (-0.8) = 0.2. */
static double Seconds(const struct timespec* a, const struct timespec* b) {
  return (double)(b->tv_sec - a->tv_sec) + (double)(b->tv_nsec - a->tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: ref_chat_records root count page\n");
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof(path), "%s/chatrecord.db", argv[1]);
  const int count = atoi(argv[2]);
  const int page = atoi(argv[3]);
  /* Removing the file first means each run starts with an empty table and ids from 1. The result
     is ignored, so a missing file is not an error. */
  unlink(path);
  sqlite3* db;
  Check(sqlite3_open(path, &db), db);
  /* Waits up to 60 seconds on a locked database instead of failing at once. */
  sqlite3_busy_timeout(db, 60000);
  /* In WAL mode with synchronous NORMAL, a commit does not wait for a sync. That sets the cost of
     the loop below, where every insert commits on its own. */
  Check(sqlite3_exec(db, "pragma journal_mode=WAL; pragma synchronous=NORMAL;", NULL, NULL, NULL), db);
  Check(sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS [ov_chat_personal] ([id] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
                     "[from_id] INT64 NOT NULL, [to_id] INT64 NOT NULL, [message_type] INTEGER NOT NULL,"
                     "[message] BLOB(512) NOT NULL, [msgdate] INT64 NOT NULL, [send_flag] BOOL NOT NULL,"
                     "[read_flag] BOOL NOT NULL);",
                     NULL, NULL, NULL),
        db);
  sqlite3_stmt *insert, *select, *after;
  /* The placeholders are numbered, so the binds below go by number, not by position in the values
     list. No transaction is opened, so each step autocommits. */
  Check(sqlite3_prepare_v2(db,
                           "insert into ov_chat_personal(from_id,to_id,message_type,message,msgdate,send_flag,read_flag) "
                           "values(?1,?2,?4,?5,?6,?7,?8);",
                           -1, &insert, NULL),
        db);
  /* First page: rows the user in ?1 sent or received, with non-empty text, in id order. It skips
     ?3 rows and returns at most ?4. */
  Check(sqlite3_prepare_v2(db,
                           "select id, from_id, message_type, message, msgdate from ov_chat_personal where ?1 in "
                           "(from_id, to_id) and length(message)>0 order by id asc limit ?3, ?4;",
                           -1, &select, NULL),
        db);
  /* Later pages seek past the last id already returned (?5) instead of counting an offset, so each
     page starts at the index rather than stepping over earlier rows. */
  Check(sqlite3_prepare_v2(db,
                           "select id, from_id, message_type, message, msgdate from ov_chat_personal where ?1 in "
                           "(from_id, to_id) and length(message)>0 and id>?5 order by id asc limit ?4;",
                           -1, &after, NULL),
        db);
  struct timespec start, inserted, end;
  char text[128];
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < count; ++i) {
    /* len is the byte count of the formatted text, which holds multibyte UTF-8 before the $$.
       Binding with that length stores no terminator. */
    const int len = snprintf(text, sizeof(text), "宋体,12,000000ff,400,0,0$$message number %d", i);
    sqlite3_bind_int64(insert, 1, 7001);
    sqlite3_bind_int64(insert, 2, 5001);
    sqlite3_bind_int(insert, 4, 1);
    /* SQLITE_TRANSIENT makes SQLite copy the text at bind time, because the text buffer is
       overwritten on the next pass. */
    sqlite3_bind_text(insert, 5, text, len, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 6, 1700000000 + i);
    sqlite3_bind_int(insert, 7, 0);
    sqlite3_bind_int(insert, 8, 0);
    Check(sqlite3_step(insert), db);
    /* Reset rearms the statement for the next row. Clearing the bindings returns every parameter
       to NULL before the next binds. */
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  clock_gettime(CLOCK_MONOTONIC, &inserted);
  size_t rows = 0, bytes = 0;
  char* copy = malloc(4096);
  long long last_id = 0;
  /* Ends on the first page that returns no rows, so one extra query runs after the last row. For
     example, COUNT 10 and PAGE 4 give pages of 4, 4, 2 and 0. */
  for (int offset = 0;; offset += page) {
    /* The first page by its offset, the next ones after the last row given. */
    sqlite3_stmt* query = offset == 0 ? select : after;
    sqlite3_bind_int64(query, 1, 7001);
    if (offset == 0) {
      sqlite3_bind_int64(query, 3, offset);
    } else {
      sqlite3_bind_int64(query, 5, last_id);
    }
    sqlite3_bind_int64(query, 4, page);
    int got = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      /* The byte count is read after the text, so it measures the text form just fetched. */
      const unsigned char* message = sqlite3_column_text(query, 3);
      const int n = sqlite3_column_bytes(query, 3);
      /* At most 4095 bytes are copied into the 4096-byte buffer, while bytes still adds the full
         length n. */
      memcpy(copy, message, (size_t)(n < 4095 ? n : 4095));
      /* The last id seen becomes ?5 of the next page. */
      last_id = sqlite3_column_int64(query, 0);
      (void)sqlite3_column_int64(query, 1);
      (void)sqlite3_column_int(query, 2);
      (void)sqlite3_column_int64(query, 4);
      bytes += (size_t)n;
      ++got;
    }
    /* Reset without clearing keeps the bindings, but ?1 and ?4 are bound again on the next pass
       anyway. */
    sqlite3_reset(query);
    rows += (size_t)got;
    if (got == 0) break;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%zu rows, %zu bytes\ninsert_s %.6f\npage_s %.6f\nsection_s %.6f\n", rows, bytes, Seconds(&start, &inserted),
         Seconds(&inserted, &end), Seconds(&start, &end));
  free(copy);
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_finalize(after);
  sqlite3_close(db);
  /* Succeeds only when paging returned as many rows as were inserted. Every inserted row is from
     7001 with non-empty text, so all of them match the query. */
  return rows == (size_t)count ? 0 : 1;
}
