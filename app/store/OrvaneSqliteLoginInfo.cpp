// Saved logins in loginfo.db and the list versions in the user database.
#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/fixed_text.h"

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
  try {
    CppSQLite3DB db;
    OpenLoginDb(db);
    SqlTransaction tx(db);
    CppSQLite3Statement remove = db.compileStatement("delete from ov_login_info where user_id=$user_id;");
    remove.bindInt64("$user_id", user_id);
    remove.execUpdate();
    remove.reset();
    tx.Commit();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::DelUserLoginInfo", e);
    return 0;
  }
}

int OrvaneSqlite::InsertUserLoginInfo(const LoginInfoRecord& record) {
  try {
    CppSQLite3DB db;
    OpenLoginDb(db);
    SqlTransaction tx(db);  // the old row goes only if the new one is written
    CppSQLite3Statement remove = db.compileStatement("delete from ov_login_info where user_id=$user_id;");
    remove.bindInt64("$user_id", record.user_id);
    remove.execUpdate();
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
    tx.Commit();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::InsertUserLoginInfo", e);
    return 0;
  }
}

int OrvaneSqlite::UpDataUserLoginInfo(std::int64_t user_id, std::int64_t last_login_time, std::int32_t auto_login) {
  try {
    CppSQLite3DB db;
    OpenLoginDb(db);
    SqlTransaction tx(db);
    CppSQLite3Statement update = db.compileStatement(
        "update ov_login_info set lastLoginTime=$lastLoginTime, isAutoLogin=$isAutoLogin where user_id=$user_id;");
    update.bindInt64("$lastLoginTime", last_login_time);
    update.bindInt("$isAutoLogin", auto_login);
    update.bindInt64("$user_id", user_id);
    update.execUpdate();
    update.reset();
    tx.Commit();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::UpDataUserLoginInfo", e, StoreLineSink::Error);
    return 0;
  }
}

int OrvaneSqlite::SetUserLoginVersion(const UserLoginVersion& versions) {
  const UserLoginVersion rows[] = {versions};
  return ReplaceUserTable(
      "OrvaneSqlite::SetUserLoginVersion", "delete from ov_login_version",
      "insert into ov_login_version(personalVersion,friendVersion,teamVersion) "
      "values($personalVersion,$friendVersion,$teamVersion);",
      rows, [](CppSQLite3Statement& insert, const UserLoginVersion& v) {
        insert.bindInt("$personalVersion", v.personalVersion);
        insert.bindInt("$friendVersion", v.friendVersion);
        insert.bindInt("$teamVersion", v.teamVersion);
      });
}

int OrvaneSqlite::GetUserLoginVersion(UserLoginVersion& versions) {
  return ReadUserRows("OrvaneSqlite::GetUserLoginVersion",
                      "select personalVersion,friendVersion,teamVersion  from ov_login_version;",
                      [&](const CppSQLite3Query& row) {  // the last row wins
                        versions.personalVersion = row.getIntField("personalVersion");
                        versions.friendVersion = row.getIntField("friendVersion");
                        versions.teamVersion = row.getIntField("teamVersion");
                      });
}

int OrvaneSqlite::SetGroupVersion(const GroupVersionMap& groups) {
  return ReplaceUserTable(
      "OrvaneSqlite::SetGroupVersion", "delete from ov_group_version;",
      "insert into ov_group_version(group_id,groupInfoVersion,groupMemberVersion) "
      "values($group_id,$groupInfoVersion,$groupMemberVersion);",
      groups, [](CppSQLite3Statement& insert, const GroupVersionMap::value_type& entry) {
        insert.bindInt64("$group_id", entry.second.group_id);
        insert.bindInt("$groupInfoVersion", entry.second.groupInfoVersion);
        insert.bindInt("$groupMemberVersion", entry.second.groupMemberVersion);
      });
}

int OrvaneSqlite::GetGroupVersion(GroupVersionMap& groups) {
  return ReadUserRows("OrvaneSqlite::GetGroupVersion",
                      "select group_id,groupInfoVersion,groupMemberVersion from ov_group_version;",
                      [&](const CppSQLite3Query& row) {
                        GroupVersion v;
                        v.group_id = row.getInt64Field("group_id");
                        v.groupInfoVersion = row.getIntField("groupInfoVersion");
                        v.groupMemberVersion = row.getIntField("groupMemberVersion");
                        groups.emplace(v.group_id, v);  // an id already held keeps its entry
                      });
}

int OrvaneSqlite::SetDiscussVersion(const DiscussVersionMap& discussions) {
  return ReplaceUserTable(
      "OrvaneSqlite::SetDiscussVersion", "delete from ov_discuss_version;",
      "insert into ov_discuss_version(discuss_id,discussInfoVersion,discussMemberVersion) "
      "values($discuss_id,$discussInfoVersion,$discussMemberVersion);",
      discussions, [](CppSQLite3Statement& insert, const DiscussVersionMap::value_type& entry) {
        insert.bindInt64("$discuss_id", entry.second.discuss_id);
        insert.bindInt("$discussInfoVersion", entry.second.discussInfoVersion);
        insert.bindInt("$discussMemberVersion", entry.second.discussMemberVersion);
      });
}

int OrvaneSqlite::GetDiscussVersion(DiscussVersionMap& discussions) {
  return ReadUserRows("OrvaneSqlite::GetDiscussVersion",
                      "select discuss_id,discussInfoVersion,discussMemberVersion from ov_discuss_version;",
                      [&](const CppSQLite3Query& row) {
                        DiscussVersion v;
                        v.discuss_id = row.getInt64Field("discuss_id");
                        v.discussInfoVersion = row.getIntField("discussInfoVersion");
                        v.discussMemberVersion = row.getIntField("discussMemberVersion");
                        discussions.emplace(v.discuss_id, v);
                      });
}

int OrvaneSqlite::SetEnterpriseVersion(const EnterpriseVersion& version) {
  const EnterpriseVersion rows[] = {version};
  return ReplaceUserTable(
      "OrvaneSqlite::SetEnterpriseVersion", "delete from ov_enterprise_version;",
      "insert into ov_enterprise_version(company_id,enterpriseVersion,departmentversion,enterprisememberVersion) "
      "values($company_id,$enterpriseVersion,$departmentversion,$enterprisememberVersion);",
      rows, [](CppSQLite3Statement& insert, const EnterpriseVersion& v) {
        insert.bindInt64("$company_id", v.company_id);
        insert.bindInt("$enterpriseVersion", v.enterpriseVersion);
        insert.bindInt("$departmentversion", v.departmentversion);
        insert.bindInt("$enterprisememberVersion", v.enterprisememberVersion);
      });
}

int OrvaneSqlite::GetEnterpriseVersion(EnterpriseVersion& version) {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    CppSQLite3Query query = user_db_.execQuery(
        "select company_id,enterpriseVersion,departmentversion, enterprisememberVersion from ov_enterprise_version;");
    // The first row only; an empty table gives zeros.
    version.company_id = query.eof() ? 0 : query.getInt64Field("company_id");
    version.enterpriseVersion = query.eof() ? 0 : query.getIntField("enterpriseVersion");
    version.departmentversion = query.eof() ? 0 : query.getIntField("departmentversion");
    version.enterprisememberVersion = query.eof() ? 0 : query.getIntField("enterprisememberVersion");
    query.finalize();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::GetEnterpriseVersion", e);
    return 0;
  }
}
