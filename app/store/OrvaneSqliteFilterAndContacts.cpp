// The enterprise message filter (the departments whose messages the user receives) and
// the recent contacts, both in the user database.
#include "app/store/OrvaneSqlite.h"
#include "app/store/sql_steps.h"

namespace {

void DeleteRecentContact(CppSQLite3DB& db, std::int64_t contact_id) {
  ExecWithId(db, "delete from ov_recent_contacts where obj_id=$obj_id;", "$obj_id", contact_id);
}

}  // namespace

int OrvaneSqlite::ModifyEnterpriseMsgFilter(std::int64_t dept_id, std::int32_t mode) {
  // One statement, committed by itself: adding a department already held breaks the key
  // and leaves the set as it was.
  return OnUserDb("OrvaneSqlite::ModifyEnterpriseMsgFilter", [&](CppSQLite3DB& db) {
    ExecWithId(db,
               mode == 1 ? "insert into ov_recv_msg_dept(dept_id) values($dept_id);"
                         : "delete from ov_recv_msg_dept where dept_id=$dept_id;",
               "$dept_id", dept_id);
  });
}

int OrvaneSqlite::DeleteEnterpriseMsgFilter() {
  return OnUserDb("OrvaneSqlite::DeleteEnterpriseMsgFilter",
                  [](CppSQLite3DB& db) { db.execUpdate("delete from ov_recv_msg_dept;"); });
}

int OrvaneSqlite::GetEnterpriseMsgFilter(std::vector<std::int64_t>& dept_ids) {
  return ReadUserRows("OrvaneSqlite::GetEnterpriseMsgFilter", "select dept_id from ov_recv_msg_dept;",
                      [&](const CppSQLite3Query& row) { dept_ids.push_back(row.getInt64Field("dept_id")); });
}

int OrvaneSqlite::InsertRecentContacts(std::int32_t flag, std::int64_t contact_id, std::int64_t last_time) {
  return WriteUserDb("OrvaneSqlite::InsertRecentContacts", [&](CppSQLite3DB& db) {
    DeleteRecentContact(db, contact_id);  // a contact keeps one row: the latest
    CppSQLite3Statement insert = db.compileStatement(
        "insert into ov_recent_contacts(obj_id,flag,lastLoginTime) values($obj_id, $flag, $lastLoginTime);");
    insert.bindInt64("$obj_id", contact_id);
    insert.bindInt("$flag", flag);
    insert.bindInt64("$lastLoginTime", last_time);
    insert.execUpdate();
  });
}

int OrvaneSqlite::DelRecentContacts(std::int32_t /*flag: every kind goes*/, std::int64_t contact_id) {
  return WriteUserDb("OrvaneSqlite::DelRecentContacts",
                     [&](CppSQLite3DB& db) { DeleteRecentContact(db, contact_id); });
}
