/* The saved-login statements through SQLite's C API: the table and its index, COUNT saves
 * each in a transaction of its own (delete the account's row, insert the new one), then
 * the list newest first. Starts from no ROOT/loginfo.db. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/ref_sqlite_check.h"

/* Exit codes: 2 for wrong usage, 1 when the listed rows differ from COUNT, 0 otherwise. Check ends
   the program with 1 at the first SQLite error. */
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: ref_saved_logins root count\n");
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof(path), "%s/loginfo.db", argv[1]);
  const int count = atoi(argv[2]);
  /* Any earlier database is removed so every run starts empty. This is also why the plain "create
     table" below cannot meet an existing table. A missing file is not an error here. */
  unlink(path);
  sqlite3* db;
  Check(sqlite3_open(path, &db), db);
  Check(sqlite3_exec(db,
                     "create table ov_login_info(user_id INT64 NOT NULL, personal_id BLOB(40), password BLOB(40) NOT NULL,"
                     "user_head BLOB(40),isSavePassword INTEGER NOT NULL,isAutoLogin INTEGER NOT NULL,"
                     "lastLoginTime INT64 NOT NULL,status INTEGER NOT NULL);"
                     "create index if not exists ov_login_info_user_id on ov_login_info(user_id);",
                     NULL, NULL, NULL),
        db);
  sqlite3_stmt *begin, *commit, *remove, *insert, *list;
  /* Each statement is prepared once and reused. Every step is followed by sqlite3_reset so the
     statement can run again on the next pass. */
  Check(sqlite3_prepare_v2(db, "begin transaction;", -1, &begin, NULL), db);
  Check(sqlite3_prepare_v2(db, "commit transaction;", -1, &commit, NULL), db);
  Check(sqlite3_prepare_v2(db, "delete from ov_login_info where user_id=?1;", -1, &remove, NULL), db);
  Check(sqlite3_prepare_v2(db,
                           "insert into ov_login_info(user_id,password,isSavePassword,isAutoLogin,lastLoginTime,status) "
                           "values(?1,?2,?3,?4,?5,?6);",
                           -1, &insert, NULL),
        db);
  /* Each pass is its own transaction: delete the account's row, then insert the new one. Ids are
     100000+i and never repeat, so the delete finds nothing. For example, i=0 saves id 100000 with
     "password-0" (length 10) and time 1700000000. */
  for (int i = 0; i < count; ++i) {
    char password[40];
    const int length = snprintf(password, sizeof(password), "password-%d", i);
    Check(sqlite3_step(begin), db);
    sqlite3_reset(begin);
    sqlite3_bind_int64(remove, 1, 100000 + i);
    Check(sqlite3_step(remove), db);
    sqlite3_reset(remove);
    sqlite3_bind_int64(insert, 1, 100000 + i);
    /* SQLITE_TRANSIENT makes SQLite take its own copy, because password is a loop-local buffer
       overwritten on the next pass. personal_id and user_head stay NULL. */
    sqlite3_bind_text(insert, 2, password, length, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, 1);
    sqlite3_bind_int(insert, 4, 0);
    sqlite3_bind_int64(insert, 5, 1700000000 + i);
    sqlite3_bind_int(insert, 6, 0);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
    Check(sqlite3_step(commit), db);
    sqlite3_reset(commit);
  }
  /* lastLoginTime grows with i, so the last account saved comes first. */
  Check(sqlite3_prepare_v2(db,
                           "select user_id,password,isSavePassword,isAutoLogin, status from ov_login_info "
                           "order by lastLoginTime desc;",
                           -1, &list, NULL),
        db);
  int rows = 0;
  long long sum = 0;
  while (sqlite3_step(list) == SQLITE_ROW) {
    /* Summing every column read keeps the reads from being skipped. Row i=0 adds 100000 + 10 + 1 +
       0 + 0 = 100011. */
    sum += sqlite3_column_int64(list, 0) + sqlite3_column_bytes(list, 1) + sqlite3_column_int(list, 2) +
           sqlite3_column_int(list, 3) + sqlite3_column_int(list, 4);
    ++rows;
  }
  printf("%d saved logins (%lld)\n", rows, sum);
  sqlite3_finalize(begin);
  sqlite3_finalize(commit);
  sqlite3_finalize(remove);
  sqlite3_finalize(insert);
  sqlite3_finalize(list);
  sqlite3_close(db);
  return rows == count ? 0 : 1;
}
