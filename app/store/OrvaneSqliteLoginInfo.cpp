// Saved logins in loginfo.db: one row per account, each call on a connection of its own.
#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/fixed_text.h"
#include "app/store/sql_steps.h"

namespace {

void DeleteSavedLogin(CppSQLite3DB& db, std::int64_t user_id) {
  ExecWithId(db, "delete from ov_login_info where user_id=$user_id;", "$user_id", user_id);
}

}  // namespace

template <class Write>
int OrvaneSqlite::WriteLoginDb(const char* log_name, StoreLineSink sink, Write write) {
  try {
    CppSQLite3DB db;
    OpenLoginDb(db);
    SqlTransaction tx(db);
    write(db);  // its statements end here, before the commit
    tx.Commit();
    return 1;
  } catch (const CppSQLite3Exception& e) {  // tx has already rolled back
    WriteStoreErrorLine(log_name, e, sink);
    return 0;
  }
}

int OrvaneSqlite::GetUsersLoginInfo(std::vector<LoginInfoRecord>& records) {
  try {
    CppSQLite3DB db;
    OpenLoginDb(db);
    CppSQLite3Query query = db.execQuery(
        "select user_id,password,isSavePassword,isAutoLogin, status from ov_login_info order by lastLoginTime desc;");
    while (!query.eof()) {
      LoginInfoRecord record;
      record.user_id = query.getInt64Field("user_id");
      SetFixedText(record.password, query.getStringField("password"));
      record.isSavePassword = query.getIntField("isSavePassword");
      record.isAutoLogin = query.getIntField("isAutoLogin");
      record.status = query.getIntField("status");
      records.push_back(record);
      query.nextRow();
    }
    query.finalize();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::GetUsersLoginInfo", e);
    return 0;
  }
}

int OrvaneSqlite::DelUserLoginInfo(std::int64_t user_id) {
  return WriteLoginDb("OrvaneSqlite::DelUserLoginInfo", StoreLineSink::Sensitive,
                      [&](CppSQLite3DB& db) { DeleteSavedLogin(db, user_id); });
}

int OrvaneSqlite::InsertUserLoginInfo(const LoginInfoRecord& record) {
  return WriteLoginDb("OrvaneSqlite::InsertUserLoginInfo", StoreLineSink::Sensitive, [&](CppSQLite3DB& db) {
    DeleteSavedLogin(db, record.user_id);  // the old row goes only if the new one is written
    CppSQLite3Statement insert = db.compileStatement(
        "insert into ov_login_info(user_id,password,isSavePassword,isAutoLogin,lastLoginTime,status) "
        "values($user_id,$pwd,$isSavePassword,$isAutoLogin,$lastLoginTime,$status);");
    // A password the user did not ask to keep is never written to disk.
    const std::string password = record.isSavePassword != 0 ? FixedText(record.password) : std::string();
    insert.bindInt64("$user_id", record.user_id);
    insert.bindText("$pwd", password.data(), static_cast<int>(password.size()));
    insert.bindInt("$isSavePassword", record.isSavePassword);
    insert.bindInt("$isAutoLogin", record.isAutoLogin);
    insert.bindInt64("$lastLoginTime", record.lastLoginTime);
    insert.bindInt("$status", record.status);
    insert.execUpdate();
  });
}

int OrvaneSqlite::UpDataUserLoginInfo(std::int64_t user_id, std::int64_t last_login_time, std::int32_t auto_login) {
  return WriteLoginDb("OrvaneSqlite::UpDataUserLoginInfo", StoreLineSink::Error, [&](CppSQLite3DB& db) {
    CppSQLite3Statement update = db.compileStatement(
        "update ov_login_info set lastLoginTime=$lastLoginTime, isAutoLogin=$isAutoLogin where user_id=$user_id;");
    update.bindInt64("$lastLoginTime", last_login_time);
    update.bindInt("$isAutoLogin", auto_login);
    update.bindInt64("$user_id", user_id);
    update.execUpdate();
  });
}

int OrvaneSqlite::ForgetSavedPassword(std::int64_t user_id, std::int64_t now_s) {
  return WriteLoginDb("OrvaneSqlite::ForgetSavedPassword", StoreLineSink::Error, [&](CppSQLite3DB& db) {
    CppSQLite3Statement update = db.compileStatement(
        "update ov_login_info set password='', isSavePassword=0, isAutoLogin=0, lastLoginTime=$time "
        "where user_id=$user_id;");  // a password no longer kept leaves the disk too
    update.bindInt64("$time", now_s);
    update.bindInt64("$user_id", user_id);
    update.execUpdate();
  });
}
