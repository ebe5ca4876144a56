/*
 * Tests the SQLite wrapper layer: the exception's message format, the connection's open and close
 * rules, stepping and reading a query, a table that holds a whole result, statement binding, and
 * `SqlBuffer`. `RaisedMessage` and `RaisedCode` turn a raised `CppSQLite3Exception` into a value,
 * so a whole list of failing calls can be checked in one loop. The `Db` fixture seeds three rows
 * that hold NULLs, an id above 32 bits and the smallest 64-bit integer. Several tests check
 * ownership: each statement and result is released exactly once, a move hands it over, and close
 * refuses while a statement is still alive.
 */
#include "app/store/CppSQLite3DB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/store/SqlBuffer.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the call and returns the message it raised; "" when it raised nothing.
std::string RaisedMessage(const std::function<void()>& call) {
  // Only `CppSQLite3Exception` is caught; any other exception passes on and fails the test.
  try {
    call();
  } catch (const CppSQLite3Exception& e) {
    return e.errorMessage();
  }
  return "";
}

// Returns -1 when the call raised nothing.
int RaisedCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const CppSQLite3Exception& e) {
    return e.errorCode();
  }
  return -1;
}

// The message is "NAME[code]: text". Code 1000 is the wrapper's own error. Codes with no name,
// here 26, 42 and -1, print as `UNKNOWN_ERROR`. A null text leaves nothing after the colon.
TEST(CppSQLite3Exception, MessageIsCodeNameCodeAndText) {
  struct Case {
    int code;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
      {42, "odd", "UNKNOWN_ERROR[42]: odd"},
      {0, "fine", "SQLITE_OK[0]: fine"},
      {1, "no such table: x", "SQLITE_ERROR[1]: no such table: x"},
      {5, "database is locked", "SQLITE_BUSY[5]: database is locked"},
      {19, "UNIQUE constraint failed", "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed"},
      {25, "column index out of range", "SQLITE_RANGE[25]: column index out of range"},
      {26, "not a database", "UNKNOWN_ERROR[26]: not a database"},
      {100, "row", "SQLITE_ROW[100]: row"},
      {101, "done", "SQLITE_DONE[101]: done"},
      {-1, "negative", "UNKNOWN_ERROR[-1]: negative"},
      {14, nullptr, "SQLITE_CANTOPEN[14]: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const CppSQLite3Exception e(c.code, c.text);
    EXPECT_STREQ(e.errorMessage(), c.want);
    EXPECT_EQ(e.errorCode(), c.code);
  }
}

TEST(CppSQLite3Exception, EveryPrimaryCodeHasSqlitesName) {
  const char* const names[] = {
      "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
      "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
      "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
      "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
      "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
      "SQLITE_RANGE"};
  // The expected name for each code is found by its position in the array, so the array must
  // follow the numeric codes from 0 to 25 without gaps.
  for (int code = 0; code <= 25; ++code) EXPECT_STREQ(CppSQLite3Exception::codeName(code), names[code]) << code;
}

TEST(CppSQLite3Exception, CopyKeepsItsOwnMessageAndFreeFlagTakesTheText) {
  // A text from SQLite's allocator: the exception frees it (the leak checker watches).
  CppSQLite3Exception original(1, sqlite3_mprintf("near \"%s\": syntax error", "selec"), true);
  // The copy is made first; then the original is moved into an object that is destroyed at once.
  // The copy's message must still read correctly after both are gone, so it cannot share their
  // text.
  const CppSQLite3Exception copy(original);
  { const CppSQLite3Exception moved(std::move(original)); }
  EXPECT_STREQ(copy.errorMessage(), "SQLITE_ERROR[1]: near \"selec\": syntax error");
  EXPECT_STREQ(copy.what(), copy.errorMessage());
}

// Rows: (1, 'one', 10); (4294967296, NULL, NULL), which is 2^32 and so needs more than 32 bits;
// and (INT64_MIN, 'min', -5). Each test gets its own temp dir and database.
struct Db {
  test_support::TempDir dir;
  CppSQLite3DB db;
  Db() {
    db.open(dir.Join("t.db").c_str());
    db.execUpdate(
        "create table t(id INT64, name VARCHAR(45), n INTEGER);"
        "insert into t values(1, 'one', 10);"
        "insert into t values(4294967296, NULL, NULL);"
        "insert into t values(-9223372036854775808, 'min', -5);");
  }
};

// A connection that was never opened raises the same wrapper error from every call, including a
// statement that was never compiled. Closing it raises nothing.
TEST(CppSQLite3DB, EveryUseOfAClosedConnectionRaisesDatabaseNotOpen) {
  CppSQLite3DB db;
  db.close();  // never opened: nothing to do
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"execUpdate", [&] { db.execUpdate("select 1;"); }},
      {"execUpdateFormat", [&] { db.execUpdateFormat("select %d;", 1); }},
      {"compileStatement", [&] { db.compileStatement("select 1;"); }},
      {"execQuery", [&] { db.execQuery("select 1;"); }},
      {"execScalar", [&] { db.execScalar("select 1;"); }},
      {"tableExists", [&] { db.tableExists("t"); }},
      {"getTable", [&] { db.getTable("select 1;"); }},
      {"lastRowId", [&] { db.lastRowId(); }},
      {"isAutoCommit", [&] { db.isAutoCommit(); }},
      {"statement of a closed connection", [&] { CppSQLite3Statement().execUpdate(); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(RaisedMessage(call), "CPPSQLITE_ERROR[1000]: Database not open");
  }
  EXPECT_EQ(db.setBusyTimeout(5), SQLITE_OK);  // kept for the next open
}

TEST(CppSQLite3DB, FailedOpenLeavesTheConnectionClosed) {
  test_support::TempDir dir;
  CppSQLite3DB db;
  // The folders in the path do not exist, so the open fails with `SQLITE_CANTOPEN` and leaves no
  // half-open connection behind.
  EXPECT_EQ(RaisedCode([&] { db.open(dir.Join("missing/folder/x.db").c_str()); }), SQLITE_CANTOPEN);
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(RaisedMessage([&] { db.execUpdate("select 1;"); }), "CPPSQLITE_ERROR[1000]: Database not open");
}

TEST(CppSQLite3DB, OpeningAgainClosesTheOldConnectionFirst) {
  test_support::TempDir dir;
  const std::string first = dir.Join("a.db");
  CppSQLite3DB db;
  db.open(first.c_str());
  // `begin immediate` takes the write lock, and the transaction is left open when the second open
  // runs.
  db.execUpdate("create table t(x); begin immediate; insert into t values(1);");  // holds the write lock
  db.open(dir.Join("b.db").c_str());
  EXPECT_EQ(db.path(), dir.Join("b.db"));

  CppSQLite3DB other;
  other.setBusyTimeout(0);  // a lock still held would fail at once
  other.open(first.c_str());
  // Succeeding with a busy timeout of 0 shows the first connection really closed and gave up its
  // write lock.
  EXPECT_EQ(other.execUpdate("insert into t values(2);"), 1);
  EXPECT_EQ(other.execScalar("select count(*) from t;"), 1);  // the open transaction was rolled back
}

TEST(CppSQLite3DB, ExecUpdateRunsEveryStatementAndCountsChanges) {
  Db t;
  // The result is the change count of the last statement only. The first update changes 2 rows
  // (ids 1 and 2^32) and the second changes all 3, and the call returns 3, not 5.
  EXPECT_EQ(t.db.execUpdate("update t set n=1 where id>0; update t set n=2;"), 3);
  // The format is filled in by SQLite's printf, so %lld takes the full 64-bit id and deletes only
  // the 2^32 row.
  EXPECT_EQ(t.db.execUpdateFormat("delete from t where id=%lld;", 4294967296LL), 1);
  EXPECT_EQ(t.db.execScalar("select count(*) from t;"), 2);
  // A syntax error raises with SQLite's own code and message.
  const std::string bad = RaisedMessage([&] { t.db.execUpdate("selec 1;"); });
  EXPECT_EQ(bad, "SQLITE_ERROR[1]: near \"selec\": syntax error");
}

TEST(CppSQLite3DB, ScalarsAndTheirFailures) {
  Db t;
  // `execScalar` reads the first column of the first row.
  EXPECT_EQ(t.db.execScalar("select n from t where id=1;"), 10);
  EXPECT_EQ(t.db.execScalar("select n from t where id=4294967296;", 77), 77);  // NULL
  // No row has id 2, so there is no scalar to read, and this raises instead of returning the
  // default.
  EXPECT_EQ(RaisedMessage([&] { t.db.execScalar("select n from t where id=2;"); }),
            "CPPSQLITE_ERROR[1000]: Invalid scalar query");
  // A query with no rows does not raise and starts already at its end.
  const CppSQLite3Query none = t.db.execQuery("select * from t where id=2;");
  EXPECT_TRUE(none.eof());
}

// The name is passed to SQLite as a value, so a quote in it cannot change the SQL. A name with a
// quote is found, the injection strings simply match no table, and t still exists at the end.
TEST(CppSQLite3DB, TableExistsTakesTheNameAsAValue) {
  Db t;
  t.db.execUpdate("create table \"it's\"(x);");
  EXPECT_TRUE(t.db.tableExists("t"));
  EXPECT_TRUE(t.db.tableExists("it's"));
  EXPECT_FALSE(t.db.tableExists("T2"));
  EXPECT_FALSE(t.db.tableExists("x' or '1'='1"));
  EXPECT_FALSE(t.db.tableExists("t'; drop table t; --"));
  EXPECT_TRUE(t.db.tableExists("t"));
}

TEST(CppSQLite3DB, TransactionsShowInAutoCommitAndRowIds) {
  Db t;
  EXPECT_TRUE(t.db.isAutoCommit());
  // Inside an open transaction auto-commit is off, and the rollback turns it back on.
  t.db.execUpdate("begin transaction;");
  EXPECT_FALSE(t.db.isAutoCommit());
  t.db.execUpdate("create table r(id INTEGER PRIMARY KEY AUTOINCREMENT, v); insert into r(v) values(1);");
  EXPECT_EQ(t.db.lastRowId(), 1);
  t.db.execUpdate("rollback transaction;");
  EXPECT_TRUE(t.db.isAutoCommit());
  // The rollback also undoes the `create table`, so r no longer exists.
  EXPECT_FALSE(t.db.tableExists("r"));
}

TEST(CppSQLite3Query, StepsRowsAndReadsColumns) {
  Db t;
  // `execQuery` steps to the first row before returning, so the columns can be read at once.
  CppSQLite3Query q = t.db.execQuery("select id, name, n from t order by rowid;");
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.numFields(), 3);
  EXPECT_EQ(q.fieldIndex("name"), 1);
  EXPECT_STREQ(q.fieldName(2), "n");
  EXPECT_EQ(q.getInt64Field("id"), 1);
  EXPECT_STREQ(q.getStringField("name"), "one");
  EXPECT_EQ(q.getIntField("n"), 10);
  q.nextRow();
  EXPECT_EQ(q.getInt64FieldByIndex(0), 4294967296LL);
  EXPECT_TRUE(q.fieldIsNull(1));
  EXPECT_EQ(q.fieldDataType(1), SQLITE_NULL);
  // On a NULL field the ByIndex readers return the caller's default, or 0 when no default is
  // given.
  EXPECT_STREQ(q.getStringFieldByIndex(1, "dflt"), "dflt");
  EXPECT_EQ(q.getIntFieldByIndex(2, -7), -7);
  EXPECT_EQ(q.getIntFieldByIndex(2), 0);
  EXPECT_EQ(q.getInt64FieldByIndex(2), 0);
  q.nextRow();
  EXPECT_EQ(q.getInt64Field("id"), INT64_MIN);
  q.nextRow();
  EXPECT_TRUE(q.eof());
  q.nextRow();  // past the end: stays at the end, never starts over
  EXPECT_TRUE(q.eof());
  q.finalize();
  // After `finalize` the query has no statement left, and every call raises.
  EXPECT_EQ(RaisedMessage([&] { q.eof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

// Field names match case-sensitively: "ID" fails although the column "id" exists. With two
// columns, valid indexes are only 0 and 1.
TEST(CppSQLite3Query, BadFieldRequestsRaise) {
  Db t;
  const CppSQLite3Query q = t.db.execQuery("select id, name from t;");
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { q.fieldIndex("ID"); }, "CPPSQLITE_ERROR[1000]: Invalid field name requested"},
      {[&] { q.fieldIndex(nullptr); }, "CPPSQLITE_ERROR[1000]: Invalid field name requested"},
      {[&] { q.getIntField("nope"); }, "CPPSQLITE_ERROR[1000]: Invalid field name requested"},
      {[&] { q.fieldDataType(2); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { q.getStringFieldByIndex(-1); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { q.getIntFieldByIndex(2); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { q.getInt64FieldByIndex(-1); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { q.fieldName(5); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { CppSQLite3Query().numFields(); }, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
  };
  for (const auto& [call, want] : cases) EXPECT_EQ(RaisedMessage(call), want);
}

TEST(CppSQLite3Query, AStepErrorFinalizesAndRaises) {
  Db t;
  // abs() of the smallest integer overflows when that row is stepped to.
  EXPECT_EQ(RaisedMessage([&] { t.db.execQuery("select abs(id) from t where id<0;"); }),
            "SQLITE_ERROR[1]: integer overflow");
  CppSQLite3Query q = t.db.execQuery("select abs(id) from t order by rowid;");
  // Rows come in order 1, 2^32, INT64_MIN. This step moves from row 1 to 2^32 without error; the
  // next step reaches INT64_MIN and overflows.
  q.nextRow();
  EXPECT_EQ(RaisedMessage([&] { q.nextRow(); }), "SQLITE_ERROR[1]: integer overflow");
  // The failed step already finalized the query, so it now has no statement.
  EXPECT_EQ(RaisedMessage([&] { q.eof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST(CppSQLite3Query, MovesHandOverTheStatementOnce) {
  Db t;
  CppSQLite3Query a = t.db.execQuery("select id from t order by rowid;");
  CppSQLite3Query b = t.db.execQuery("select name from t order by rowid;");
  // The moved-from a is left empty and raises from then on.
  b = std::move(a);  // b's own statement is finalized here, a's taken over
  EXPECT_EQ(b.getInt64FieldByIndex(0), 1);
  EXPECT_EQ(RaisedMessage([&] { a.numFields(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  CppSQLite3Query c(std::move(b));
  // c goes on from the row b was on, so one step reaches the 2^32 row.
  c.nextRow();
  EXPECT_EQ(c.getInt64FieldByIndex(0), 4294967296LL);
  // Every statement finalized exactly once: closing would fail with one left behind.
  b = CppSQLite3Query();
  c.finalize();
  // The close succeeds only because no statement was left alive.
  t.db.close();
  EXPECT_FALSE(t.db.isOpen());
}

TEST(CppSQLite3Table, HoldsTheWholeResult) {
  Db t;
  // `getTable` fetches every row at once, and every value is kept as text, which is why the 2^32
  // id reads back as "4294967296".
  CppSQLite3Table table = t.db.getTable("select id, name, n from t order by rowid;");
  EXPECT_EQ(table.numFields(), 3);
  EXPECT_EQ(table.numRows(), 3);
  EXPECT_STREQ(table.fieldName(1), "name");
  EXPECT_STREQ(table.fieldValue(1), "one");
  table.setRow(1);
  EXPECT_STREQ(table.fieldValue(0), "4294967296");
  EXPECT_TRUE(table.fieldIsNull(1));
  // On a NULL field `getIntField` and `getStringField` return the caller's default.
  EXPECT_EQ(table.getIntField(2, 33), 33);
  EXPECT_STREQ(table.getStringField(1, "none"), "none");
  table.setRow(2);
  EXPECT_EQ(table.getIntField(2), -5);
  t.db.close();  // the table keeps its texts after the connection is gone
  EXPECT_STREQ(table.fieldValue(1), "min");
}

TEST(CppSQLite3Table, ReadsIntegersAsTextToIntegerDoes) {
  Db t;
  // Integers are parsed from text: leading spaces and a sign are taken, and reading stops at the
  // first non-digit. No digits gives 0. 4294967297 is 2^32 + 1 and reads as 1, its low 32 bits.
  CppSQLite3Table table = t.db.getTable("select ' -12abc', 'abc', '+7', '4294967297', '';");
  const int want[] = {-12, 0, 7, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table.getIntField(i), want[i]) << i;
}

TEST(CppSQLite3Table, BadRequestsRaise) {
  Db t;
  // No row matches, so `numRows()` is 0 and the row index asked for below is -1.
  CppSQLite3Table empty_result = t.db.getTable("select id from t where id=2;");
  CppSQLite3Table table = t.db.getTable("select id from t;");
  CppSQLite3Table none;
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { empty_result.setRow(empty_result.numRows() - 1); }, "CPPSQLITE_ERROR[1000]: Invalid row index requested"},
      {[&] { table.setRow(3); }, "CPPSQLITE_ERROR[1000]: Invalid row index requested"},
      {[&] { table.fieldValue(1); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { table.fieldName(-1); }, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
      {[&] { none.numRows(); }, "CPPSQLITE_ERROR[1000]: Null Results pointer"},
      {[&] { none.fieldValue(0); }, "CPPSQLITE_ERROR[1000]: Null Results pointer"},
      {[&] { t.db.getTable("select * from nowhere;"); }, "SQLITE_ERROR[1]: no such table: nowhere"},
  };
  for (const auto& [call, want] : cases) EXPECT_EQ(RaisedMessage(call), want);
}

TEST(CppSQLite3Table, MovesFreeEachResultOnce) {
  Db t;
  CppSQLite3Table a = t.db.getTable("select 1;");
  CppSQLite3Table b = t.db.getTable("select 2;");
  // The result that b held is freed here, and a is left empty.
  b = std::move(a);
  EXPECT_STREQ(b.fieldValue(0), "1");
  EXPECT_EQ(RaisedMessage([&] { a.numRows(); }), "CPPSQLITE_ERROR[1000]: Null Results pointer");
  CppSQLite3Table c(std::move(b));
  // The second `finalize` finds nothing left to free and raises nothing.
  c.finalize();
  c.finalize();
}

TEST(CppSQLite3Statement, BindsByNameAndIndex) {
  Db t;
  CppSQLite3Statement insert = t.db.compileStatement("insert into t(id,name,n) values($id,$name,$n);");
  // Parameter names include their $ sign. The largest unsigned 64-bit value is stored as SQLite's
  // signed 64 bits, so it reads back as -1, which the query below uses to find the row.
  insert.bindUInt64("$id", 18446744073709551615ULL);
  // The text is bound as a value and stored literally, so the injection string never runs as SQL.
  insert.bindText("$name", "x'); drop table t; --");
  insert.bindInt("$n", -1);
  EXPECT_EQ(insert.execUpdate(), 1);
  // Indexes start at 1 and follow the order of the parameters: 1 is $id and 2 is $name. A length
  // of 3 stores only "abc".
  insert.bindInt64ByIndex(1, 2147483648LL);
  insert.bindTextByIndex(2, "abcdef", 3);
  insert.bindNull("$n");
  EXPECT_EQ(insert.execUpdate(), 1);
  CppSQLite3Query q = t.db.execQuery("select name, n from t where id=-1;");
  EXPECT_STREQ(q.getStringField("name"), "x'); drop table t; --");
  q = t.db.execQuery("select name, n from t where id=2147483648;");
  EXPECT_STREQ(q.getStringField("name"), "abc");
  EXPECT_TRUE(q.fieldIsNull(1));
}

// An unknown name raises the wrapper error quoting the name as given, even with format signs in
// it. "a" fails because the parameter's name is "$a". Index 0, index 2 and index 9 are all out of
// range for the single parameter, so SQLite returns `SQLITE_RANGE`.
TEST(CppSQLite3Statement, BindFailuresRaise) {
  Db t;
  CppSQLite3Statement s = t.db.compileStatement("select $a;");
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { s.bindInt("$b", 1); }, "CPPSQLITE_ERROR[1000]: Parameter '$b' is not valid for this statement"},
      {[&] { s.bindText("%s%n", "x"); }, "CPPSQLITE_ERROR[1000]: Parameter '%s%n' is not valid for this statement"},
      {[&] { s.bindText("a", "x"); }, "CPPSQLITE_ERROR[1000]: Parameter 'a' is not valid for this statement"},
      {[&] { s.bindTextByIndex(2, "x"); }, "SQLITE_RANGE[25]: Error binding string param"},
      {[&] { s.bindIntByIndex(0, 1); }, "SQLITE_RANGE[25]: Error binding int param"},
      {[&] { s.bindInt64ByIndex(9, 1); }, "SQLITE_RANGE[25]: Error binding int param"},
  };
  for (const auto& [call, want] : cases) EXPECT_EQ(RaisedMessage(call), want);
}

TEST(CppSQLite3Statement, AFailingStepIsResetSoItCanRunAgain) {
  Db t;
  t.db.execUpdate("create table u(k INTEGER PRIMARY KEY, v);");
  CppSQLite3Statement insert = t.db.compileStatement("insert into u(k,v) values($k,$v);");
  insert.bindInt("$k", 1);
  insert.bindText("$v", "a");
  EXPECT_EQ(insert.execUpdate(), 1);
  // The second run repeats key 1, breaks the primary key, and resets the statement as it raises.
  EXPECT_EQ(RaisedMessage([&] { insert.execUpdate(); }), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: u.k");
  insert.bindInt("$k", 2);  // the bindings stay; only the key changes
  EXPECT_EQ(insert.execUpdate(), 1);
  // Both rows share v='a' from the single `bindText`, which shows the bindings survived the failed
  // run.
  EXPECT_EQ(t.db.execScalar("select count(*) from u where v='a';"), 2);
}

TEST(CppSQLite3Statement, QueryBorrowsTheStatementAndResetsIt) {
  Db t;
  CppSQLite3Statement s = t.db.compileStatement("select name from t where id=$id;");
  for (int round = 0; round < 2; ++round) {
    s.bindInt64("$id", 1);
    // The query uses the statement without taking it over. When the query ends, the statement is
    // reset so it can run again.
    CppSQLite3Query q = s.execQuery();
    ASSERT_FALSE(q.eof());
    EXPECT_STREQ(q.getStringFieldByIndex(0), "one");
  }  // each query resets the statement, so the next round runs it again
  CppSQLite3Statement moved = std::move(s);
  // Moving leaves s without a statement, so it raises.
  EXPECT_EQ(RaisedMessage([&] { s.execUpdate(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  moved.finalize();
  // A second `finalize` finds nothing and raises nothing.
  moved.finalize();
  t.db.close();  // nothing left to finalize
  EXPECT_FALSE(t.db.isOpen());
}

TEST(CppSQLite3DB, ClosingWithAStatementAliveFailsAndTheDestructorStillReleases) {
  test_support::TempDir dir;
  CppSQLite3Statement survivor;
  {
    CppSQLite3DB db;
    db.open(dir.Join("t.db").c_str());
    survivor = db.compileStatement("select 1;");
    // Close refuses while `survivor` still holds a statement of this connection.
    EXPECT_EQ(RaisedMessage([&] { db.close(); }), "CPPSQLITE_ERROR[1000]: Unable to close database");
  }  // the connection is handed to SQLite to close after its last statement
  // The statement is released after its connection's wrapper is gone, which is the last step
  // before SQLite can close the connection.
  survivor.finalize();
}

TEST(SqlBuffer, FormatsWithSqlitesPrintfAndReplacesItsText) {
  SqlBuffer buffer;
  // A new buffer holds no text.
  EXPECT_EQ(buffer.text(), nullptr);
  EXPECT_STREQ(buffer.format("delete from t where id=%lld;", 9223372036854775807LL),
               "delete from t where id=9223372036854775807;");
  // Each `format` replaces the buffer's text with the new result.
  EXPECT_STREQ(buffer.format("%s-%s: %s", "a", "b", "c"), "a-b: c");
  buffer.clear();
  EXPECT_EQ(buffer.text(), nullptr);
}

}  // namespace
