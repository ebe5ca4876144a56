// The enterprise message filter (the departments whose messages the user receives) and
// the recent contacts, both in the user database.
#include "app/store/OrvaneSqlite.h"

namespace {

void DeleteRecentContact(CppSQLite3DB& db, std::int64_t contact_id) {
  CppSQLite3Statement remove = db.compileStatement("delete from ov_recent_contacts where obj_id=$obj_id;");
  remove.bindInt64("$obj_id", contact_id);
  remove.execUpdate();
}

}  // namespace

int OrvaneSqlite::ModifyEnterpriseMsgFilter(std::int64_t dept_id, std::int32_t mode) {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    // One statement, committed by itself: adding a department already held breaks the
    // key and leaves the set as it was.
    CppSQLite3Statement statement =
        user_db_.compileStatement(mode == 1 ? "insert into ov_recv_msg_dept(dept_id) values($dept_id);"
                                            : "delete from ov_recv_msg_dept where dept_id=$dept_id;");
    statement.bindInt64("$dept_id", dept_id);
    statement.execUpdate();
    statement.reset();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::ModifyEnterpriseMsgFilter", e);
    return 0;
  }
}

int OrvaneSqlite::DeleteEnterpriseMsgFilter() {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    CppSQLite3Statement remove = user_db_.compileStatement("delete from ov_recv_msg_dept;");
    remove.execUpdate();
    remove.reset();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::DeleteEnterpriseMsgFilter", e);
    return 0;
  }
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
