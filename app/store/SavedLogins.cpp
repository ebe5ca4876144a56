/*
 * Reads and writes the saved-login rows of loginfo.db. Each call hands a lambda to the store's
 * OnLoginDb or WriteLoginDb and returns that call's int. The lambda works on statements that
 * Compiled keeps between calls, so every write resets or clears its statement before the lambda
 * ends, leaving it ready to bind again. An insert first deletes the account's row, which keeps one
 * row per user. It binds the password only when isSavePassword asks for it.
 */
#include "app/store/SavedLogins.h"

#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/StoreSchema.h"
#include "app/store/fixed_text.h"

namespace {

// Shared by the delete and the insert. It resets the kept statement after execUpdate, so the
// insert's own delete and any later delete each bind afresh. A user with no row changes nothing.
void DeleteSavedLogin(SavedLoginConnection& login, std::int64_t user_id) {
  CppSQLite3Statement& remove = login.Compiled(kDeleteSavedLogin);
  remove.bindInt64ByIndex(1, user_id);
  remove.execUpdate();
  remove.reset();
}

}  // namespace

// Appends to the caller's vector without clearing it. Rows come in descending lastLoginTime, so
// the most recent login is records[0].
int SavedLogins::GetUsersLoginInfo(std::vector<LoginInfoRecord>& records) {
  return store_.OnLoginDb(
      "OrvaneSqlite::GetUsersLoginInfo", StoreLineSink::Sensitive, [&](SavedLoginConnection& login) {
        CppSQLite3Query query = login
                                    .Compiled(
                                        "select user_id,password,isSavePassword,isAutoLogin, status from ov_login_info "
                                        "order by lastLoginTime desc;")
                                    .execQuery();  // the query resets the kept statement when it ends
        while (!query.eof()) {
          LoginInfoRecord record;
          record.user_id = query.getInt64FieldByIndex(0);
          // The password column goes into the record's field through SetFixedText rather than by
          // plain assignment.
          SetFixedText(record.password, query.getStringFieldByIndex(1));
          record.isSavePassword = query.getIntFieldByIndex(2);
          record.isAutoLogin = query.getIntFieldByIndex(3);
          record.status = query.getIntFieldByIndex(4);
          records.push_back(record);
          query.nextRow();
        }
        // Ends the query inside the lambda, so the kept statement is done before the store's call
        // returns.
        query.finalize();
      });
}

int SavedLogins::DelUserLoginInfo(std::int64_t user_id) {
  return store_.WriteLoginDb("OrvaneSqlite::DelUserLoginInfo", StoreLineSink::Sensitive,
                             [&](SavedLoginConnection& login) { DeleteSavedLogin(login, user_id); });
}

int SavedLogins::InsertUserLoginInfo(const LoginInfoRecord& record) {
  return store_.WriteLoginDb(
      "OrvaneSqlite::InsertUserLoginInfo", StoreLineSink::Sensitive, [&](SavedLoginConnection& login) {
        DeleteSavedLogin(login, record.user_id);  // the old row goes only if the new one is written
        CppSQLite3Statement& insert = login.Compiled(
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
        // The password column is NOT NULL, so a password that is not kept is bound as empty text
        // of length 0. The local string lives until execUpdate has run.
        insert.bindTextByIndex(2, password.data(), static_cast<int>(password.size()));
        insert.bindIntByIndex(3, record.isSavePassword);
        insert.bindIntByIndex(4, record.isAutoLogin);
        insert.bindInt64ByIndex(5, record.lastLoginTime);
        insert.bindIntByIndex(6, record.status);
        insert.execUpdate();
      });
}

// Changes only lastLoginTime and isAutoLogin. A user without a row matches nothing, and the result
// is still WriteLoginDb's.
int SavedLogins::UpDataUserLoginInfo(std::int64_t user_id, std::int64_t last_login_time, std::int32_t auto_login) {
  return store_.WriteLoginDb(
      "OrvaneSqlite::UpDataUserLoginInfo", StoreLineSink::Error, [&](SavedLoginConnection& login) {
        CppSQLite3Statement& update =
            login.Compiled("update ov_login_info set lastLoginTime=?1, isAutoLogin=?2 where user_id=?3;");
        update.bindInt64ByIndex(1, last_login_time);
        update.bindIntByIndex(2, auto_login);
        update.bindInt64ByIndex(3, user_id);
        update.execUpdate();
        update.reset();
      });
}

// Setting lastLoginTime to now_s also moves the account to the head of GetUsersLoginInfo's list,
// which orders by that column.
int SavedLogins::ForgetSavedPassword(std::int64_t user_id, std::int64_t now_s) {
  return store_.WriteLoginDb(
      "OrvaneSqlite::ForgetSavedPassword", StoreLineSink::Error, [&](SavedLoginConnection& login) {
        CppSQLite3Statement& update = login.Compiled(
            "update ov_login_info set password='', isSavePassword=0, isAutoLogin=0, lastLoginTime=?1 "
            "where user_id=?2;");  // a password no longer kept leaves the disk too
        update.bindInt64ByIndex(1, now_s);
        update.bindInt64ByIndex(2, user_id);
        update.execUpdate();
        update.reset();
      });
}
