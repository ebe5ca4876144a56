/* The group-version statements through SQLite's C API: the table, then in one transaction
 * the delete and COUNT inserts, then the select read into an array. Starts from no
 * ROOT/versions.db. Prints the time of the set and the read alone ("section_s"). */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "bench/ref_sqlite_check.h"

/* One row as read back: a group id with its info and member versions. */
struct GroupVersion {
  long long group_id;
  int info, member;
};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: ref_list_versions root count\n");
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof(path), "%s/versions.db", argv[1]);
  const int count = atoi(argv[2]);
  /* Removes the previous database so the table starts empty; the timed delete then has nothing to
     remove. */
  unlink(path);
  sqlite3* db;
  Check(sqlite3_open(path, &db), db);
  /* The table is created before the clock starts, so only the set and the read are timed. */
  Check(sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS [ov_group_version] ([group_id] INT64, [group_note_name] VARCHAR(45),"
                     "[isRecvMsg] INTEGER, [groupInfoVersion] INTEGER, [groupMemberVersion] INTEGER,"
                     "CONSTRAINT [sqlite_autoindex_ov_group_version_1] PRIMARY KEY ([group_id]));",
                     NULL, NULL, NULL),
        db);
  sqlite3_stmt *insert, *select;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  /* The delete and every insert share one transaction, so the rows are written by the single
     commit below rather than one commit per row. */
  Check(sqlite3_exec(db, "begin transaction; delete from ov_group_version;", NULL, NULL, NULL), db);
  /* Prepared inside the timed span. The columns it leaves out, group_note_name and isRecvMsg, are
     stored as NULL. */
  Check(sqlite3_prepare_v2(db,
                           "insert into ov_group_version(group_id,groupInfoVersion,groupMemberVersion) values(?1,?2,?3);",
                           -1, &insert, NULL),
        db);
  for (int i = 0; i < count; ++i) {
    sqlite3_bind_int64(insert, 1, 1000 + i);
    /* For example, i = 15 gives group 1015, info version 1 and member version 4. */
    sqlite3_bind_int(insert, 2, i % 7);
    sqlite3_bind_int(insert, 3, i % 11);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  Check(sqlite3_exec(db, "commit transaction;", NULL, NULL, NULL), db);
  Check(sqlite3_prepare_v2(db, "select group_id,groupInfoVersion,groupMemberVersion from ov_group_version;", -1,
                           &select, NULL),
        db);
  /* At least one element, so count 0 does not call malloc with size 0. */
  struct GroupVersion* read = malloc(sizeof(*read) * (size_t)(count > 0 ? count : 1));
  int rows = 0;
  /* Stops at count rows, so the array is never written past its end. */
  while (sqlite3_step(select) == SQLITE_ROW && rows < count) {
    read[rows].group_id = sqlite3_column_int64(select, 0);
    read[rows].info = sqlite3_column_int(select, 1);
    read[rows].member = sqlite3_column_int(select, 2);
    ++rows;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%d group versions\nsection_s %.6f\n", rows,
         (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  free(read);
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close(db);
  /* Succeeds only when every inserted row was read back. */
  return rows == count ? 0 : 1;
}
