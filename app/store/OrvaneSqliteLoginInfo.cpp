// Saved logins in loginfo.db: one row per account, on one connection kept for the store's
// life with its statements compiled once.
#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/SavedLoginConnection.h"
#include "app/store/StoreSchema.h"
#include "app/store/fixed_text.h"

SavedLoginConnection& OrvaneSqlite::KeptLoginDb() {
  if (!login_db_) {
    auto login = std::make_unique<SavedLoginConnection>();
    OpenLoginDb(login->db);  // a failure raises and leaves nothing kept: the next call tries again
    login_db_ = std::move(login);
  }
  return *login_db_;
}

namespace {

void DeleteSavedLogin(CppSQLite3Statement& remove, std::int64_t user_id) {
  remove.bindInt64ByIndex(1, user_id);
  remove.execUpdate();
  remove.reset();
}

}  // namespace

template <class Write>
int OrvaneSqlite::WriteLoginDb(const char* log_name, StoreLineSink sink, Write write) {
  std::scoped_lock guard(login_mutex_);
  try {
    SavedLoginConnection& login = KeptLoginDb();
    SqlTransaction tx(login.db);
    write(login);
    tx.Commit();
    return 1;
  } catch (const CppSQLite3Exception& e) {  // tx has already rolled back
    WriteStoreErrorLine(log_name, e, sink);
    return 0;
  }
}

int OrvaneSqlite::GetUsersLoginInfo(std::vector<LoginInfoRecord>& records) {
  std::scoped_lock guard(login_mutex_);
  try {
    SavedLoginConnection& login = KeptLoginDb();
    CppSQLite3Query query =
        login.Compiled(login.list,
                       "select user_id,password,isSavePassword,isAutoLogin, status from ov_login_info "
                       "order by lastLoginTime desc;")
            .execQuery();  // the query resets the kept statement when it ends
    while (!query.eof()) {
      LoginInfoRecord record;
      record.user_id = query.getInt64FieldByIndex(0);
      SetFixedText(record.password, query.getStringFieldByIndex(1));
      record.isSavePassword = query.getIntFieldByIndex(2);
      record.isAutoLogin = query.getIntFieldByIndex(3);
      record.status = query.getIntFieldByIndex(4);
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
  return WriteLoginDb("OrvaneSqlite::DelUserLoginInfo", StoreLineSink::Sensitive, [&](SavedLoginConnection& login) {
    DeleteSavedLogin(login.Compiled(login.remove, kDeleteSavedLogin), user_id);
  });
}

int OrvaneSqlite::InsertUserLoginInfo(const LoginInfoRecord& record) {
  return WriteLoginDb("OrvaneSqlite::InsertUserLoginInfo", StoreLineSink::Sensitive, [&](SavedLoginConnection& login) {
    // The old row goes only if the new one is written.
    DeleteSavedLogin(login.Compiled(login.remove, kDeleteSavedLogin), record.user_id);
    CppSQLite3Statement& insert = login.Compiled(
        login.insert,
        "insert into ov_login_info(user_id,password,isSavePassword,isAutoLogin,lastLoginTime,status) "
        "values(?1,?2,?3,?4,?5,?6);");
    // A password the user did not ask to keep is never written to disk.
    const std::string password = record.isSavePassword != 0 ? FixedText(record.password) : std::string();
    // The kept statement holds no copy of the password, whether the insert worked or not.
    struct Forget {
      CppSQLite3Statement& statement;
      ~Forget() { statement.forgetBindings(); }
    } forget{insert};
    insert.bindInt64ByIndex(1, record.user_id);
    insert.bindTextByIndex(2, password.data(), static_cast<int>(password.size()));
    insert.bindIntByIndex(3, record.isSavePassword);
    insert.bindIntByIndex(4, record.isAutoLogin);
    insert.bindInt64ByIndex(5, record.lastLoginTime);
    insert.bindIntByIndex(6, record.status);
    insert.execUpdate();
  });
}

int OrvaneSqlite::UpDataUserLoginInfo(std::int64_t user_id, std::int64_t last_login_time, std::int32_t auto_login) {
  return WriteLoginDb("OrvaneSqlite::UpDataUserLoginInfo", StoreLineSink::Error, [&](SavedLoginConnection& login) {
    CppSQLite3Statement& update = login.Compiled(
        login.update_time, "update ov_login_info set lastLoginTime=?1, isAutoLogin=?2 where user_id=?3;");
    update.bindInt64ByIndex(1, last_login_time);
    update.bindIntByIndex(2, auto_login);
    update.bindInt64ByIndex(3, user_id);
    update.execUpdate();
    update.reset();
  });
}

int OrvaneSqlite::ForgetSavedPassword(std::int64_t user_id, std::int64_t now_s) {
  return WriteLoginDb("OrvaneSqlite::ForgetSavedPassword", StoreLineSink::Error, [&](SavedLoginConnection& login) {
    CppSQLite3Statement& update = login.Compiled(
        login.forget,
        "update ov_login_info set password='', isSavePassword=0, isAutoLogin=0, lastLoginTime=?1 "
        "where user_id=?2;");  // a password no longer kept leaves the disk too
    update.bindInt64ByIndex(1, now_s);
    update.bindInt64ByIndex(2, user_id);
    update.execUpdate();
    update.reset();
  });
}
