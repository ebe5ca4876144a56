// The client's local store: the paths of its database files, one persistent connection
// to the current user's database serialised by the store lock, and one method per query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/discuss_records.h"
#include "app/services/enterprise_records.h"
#include "app/services/group_records.h"
#include "app/services/user_records.h"
#include "app/store/CachedListHolders.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/LoginInfoRecord.h"
#include "app/store/SqlTransaction.h"
#include "app/store/sql_steps.h"
#include "app/store/StoreVersions.h"
#include "app/store/store_error_line.h"
#include "talk_base/CriticalLock.h"

using TeamMap = std::map<std::uint32_t, TeamRecord>;        // by team id
using ProfileMap = std::map<std::uint64_t, UserInfoRecord>;  // by user id
using GroupMap = std::map<std::uint64_t, GroupInfoRecord>;    // by group id
using GroupMemberMap = std::map<std::uint64_t, std::vector<GroupMemberRecord>>;
using DiscussMap = std::map<std::uint64_t, DiscussInfoRecord>;  // by discussion id
using DiscussMemberMap = std::map<std::uint64_t, std::vector<DiscussMemberRecord>>;

// One sent broadcast notice as the store lists it: the notice (its id in the notice-id
// field) and the receivers as the stored text "1001,1002".
struct SentBroadcastBlock {
  BroadcastNoticeRecord notice;
  std::string recv_id_list;
};

// One chat line as the scripts keep it in the user database.
struct ChatLine {
  std::int64_t obj_id = 0;  // the conversation
  std::int64_t user_id = 0;  // the sender
  std::string user_name;
  std::int64_t msgdate = 0;
  std::string message;
};

// Used from the services' network threads and the UI thread. Methods on the user
// database hold the store lock for their whole run; those on loginfo.db share one kept
// connection under a lock of their own, and the file checks open connections of their
// own. Store methods return 1, or 0 after their error line; no database error leaves them.
struct SavedLoginConnection;

class OrvaneSqlite {
 public:
  // The process's store, made on the first call and destroyed at exit.
  static OrvaneSqlite& instance();

  OrvaneSqlite();                                // data root: the folder above the program's folder
  explicit OrvaneSqlite(std::string data_root);  // another root, with or without a trailing '/'
  OrvaneSqlite(const OrvaneSqlite&) = delete;
  OrvaneSqlite& operator=(const OrvaneSqlite&) = delete;
  ~OrvaneSqlite();

  // Where the current user's id comes from: the program plugs in the main object's
  // process-wide id. Until then the id is 0.
  void SetCurrentUserSource(std::function<std::uint64_t()> source);
  std::uint64_t CurrentUserId() const;

  // Paths, each with '/'; the user and image paths are set by their checks.
  std::string GetDataRoot() const;
  std::string GetUserDbPath() const;
  std::string GetCommonDbPath() const;
  std::string GetLoginDbPath() const;
  std::string GetImageDbPath() const;

  // File checks: never raise; a failure is reported on the debugger output.
  int checkLoginDB();
  // 1 when the user database already held its schema, 0 when it was new, had lost
  // tables, or the check failed. Missing tables are made either way.
  int checkUserDB();
  int checkImageDB();

  // Checks the user's files and opens the user connection (closing an earlier one).
  // The result of checkUserDB, or 0 when the connection cannot be opened.
  int Initialize();
  void Uninitialize();
  // First step of saving the cached lists: databases of older clients may lack the
  // broadcast table.
  int EnsureBroadcastTable();

  // Saved logins (loginfo.db).
  int GetUsersLoginInfo(std::vector<LoginInfoRecord>& records);
  int DelUserLoginInfo(std::int64_t user_id);
  // One row per account; the password is kept only when the record asks to save it.
  int InsertUserLoginInfo(const LoginInfoRecord& record);
  int UpDataUserLoginInfo(std::int64_t user_id, std::int64_t last_login_time, std::int32_t auto_login);
  // The server made the user forget the password: the saved one and both flags go.
  int ForgetSavedPassword(std::int64_t user_id, std::int64_t now_s);

  // List versions (user database).
  int SetUserLoginVersion(const UserLoginVersion& versions);
  int GetUserLoginVersion(UserLoginVersion& versions);
  int SetGroupVersion(const GroupVersionMap& groups);
  int GetGroupVersion(GroupVersionMap& groups);
  int SetDiscussVersion(const DiscussVersionMap& discussions);
  int GetDiscussVersion(DiscussVersionMap& discussions);
  int SetEnterpriseVersion(const EnterpriseVersion& version);
  int GetEnterpriseVersion(EnterpriseVersion& version);

  // The bulk moves between the services and the user database. Save writes every list
  // even when one fails and gives 1; the loads give the result of their last read.
  int SaveCachedLists(const CachedListHolders& holders);
  int LoadVersions(const CachedListHolders& holders);
  int LoadCachedLists(const CachedListHolders& holders);

  // Friend teams, friends and profiles (user database). Readers append to or fill the
  // caller's container; an id it already holds keeps its entry.
  int SetUserTeam(const TeamMap& teams);  // 0 for no team: the stored teams stay
  int GetUserTeam(TeamMap& teams);
  // The friends, then the current user's own row (id and nick name) once.
  int SetUserFriendInfo(const std::vector<FriendRecord>& friends, const UserInfoRecord& own);
  int GetUserFriendInfo(std::vector<FriendRecord>& friends);  // without the own row
  int SetMyBasicInfo(const UserInfoRecord& own);
  int GetMyBasicInfo(UserInfoRecord& own);  // the last row wins; none leaves it as it was
  int SetUserBasicInfo(const ProfileMap& profiles);
  int GetUserBasicInfo(ProfileMap& profiles);
  int InsertUserBasicInfo(const UserInfoRecord& profile);  // replaces that user's row only
  // Fills the record when the user is stored; 1 either way.
  int SelectUserBasicInfo(std::int64_t user_id, UserInfoRecord& profile);

  // Groups and discussions (user database). The whole-list writers replace the user's
  // own groups or discussions; the Insert methods replace one row of the single-record
  // tables. A member is stored under its record's own id, not its map key.
  int SetGroupBasicInfo(const GroupMap& groups);  // 0 for no group: the stored ones stay
  int GetGroupBasicInfo(GroupMap& groups);
  int InsertGroupBasicInfo(const GroupInfoRecord& group);
  int InsertGroupBasicInfoList(const GroupMap& groups);  // each on its own; always 1
  int SelectGroupBasicInfo(std::int64_t group_id, GroupInfoRecord& group);  // 1 also when not stored
  int SetGroupFriendList(const GroupMemberMap& members);  // 0 for no group: the stored ones stay
  int GetGroupMemberList(GroupMemberMap& members);
  int SetDiscussBasicInfo(const DiscussMap& discussions);  // none empties the table
  int GetDiscussBasicInfo(DiscussMap& discussions);
  int InsertDiscussBasicInfo(const DiscussInfoRecord& discussion);
  int InsertDiscussBasicInfoList(const DiscussMap& discussions);  // each on its own; always 1
  int SetDiscussFriendList(const DiscussMemberMap& members);
  int GetDiscussMemberList(DiscussMemberMap& members);

  // The enterprise organisation (user database).
  int InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& company);  // replaces that company's row
  int SetEnterpriseInfo(const EnterpriseInfoRecord& company);
  int GetEnterpriseInfo(EnterpriseInfoRecord& company);  // no row leaves the record as it was
  int SetEnterpriseDeptInfo(const std::vector<EnterpriseDeptRecord>& depts);
  int GetEnterpriseDeptInfo(std::vector<EnterpriseDeptRecord>& depts);
  int SetEnterpriseMembersInfo(const std::vector<EnterpriseMemberRecord>& members);
  int GetEnterpriseMembersInfo(std::vector<EnterpriseMemberRecord>& members);

  // Broadcast notices (user database), newest first. The inserts set notice_id to the
  // new row's id only when they succeed.
  int SaveEnterpriseBroadCast(const SentBroadcastRecord& sent, std::uint32_t& notice_id);
  int InsertEnterpriseBroadCast(const BroadcastNoticeRecord& notice, std::uint32_t& notice_id);
  int GetSendEnterprsieBroadCast(std::vector<SentBroadcastBlock>& sent);
  int GetEnterpriseBroadCast(std::vector<BroadcastNoticeRecord>& received);
  int DeleteEnterpriseBroadCast(std::int32_t notice_id);
  int DelEnterpriseAllBroadCast();

  // The enterprise message filter and recent contacts (user database). Mode 1 adds the
  // department, any other mode removes it.
  int ModifyEnterpriseMsgFilter(std::int64_t dept_id, std::int32_t mode);
  int DeleteEnterpriseMsgFilter();
  int GetEnterpriseMsgFilter(std::vector<std::int64_t>& dept_ids);
  int InsertRecentContacts(std::int32_t flag, std::int64_t contact_id, std::int64_t last_time);
  int DelRecentContacts(std::int32_t flag, std::int64_t contact_id);

  // Dictionaries of common.db. A code the table lacks is no failure: the out value is
  // left as the caller set it. Names are cut to max_bytes on a character boundary.
  int GetIndustryNameByID(std::int32_t code, std::string& name, std::size_t max_bytes);
  int GetIndustryList(CppSQLite3Table& table);
  int GetEducateByID(std::int32_t code, std::string& name, std::size_t max_bytes);
  int GetHobbyByID(std::int32_t code, std::string& name, std::size_t max_bytes);
  int GetPositionFidByID(std::int32_t code, std::int32_t& parent);  // 0 for a NULL parent
  int GetPositionByID(std::int32_t code, std::string& name, std::size_t max_bytes);

  // A script's own select on an existing database file under the data root, opened read
  // only; the table holds the whole result.
  int query(const char* db_path, CppSQLite3Table& table, const char* sql);
  // A script's SQL on the user database: 1 when it changed no row, 0 when it changed
  // some or failed.
  int exec(const char* unused, const char* sql);
  int InsertChatRecord(const ChatLine& line);
  int InsertGroupChatRecord(const ChatLine& line);
  int InsertEntpChatRecord(const ChatLine& line);

 private:
  // Replaces a whole table of the user database in one transaction: the delete, then
  // bind(statement, row) + execute + reset for each row, in the range's order.
  template <class Range, class Bind>
  int ReplaceUserTable(const char* log_name, const char* delete_sql, const char* insert_sql, const Range& rows,
                       Bind bind);
  // Runs a select on the user database and hands each row to read(query).
  template <class Read>
  int ReadUserRows(const char* log_name, const char* select_sql, Read read);
  // Opens a connection on loginfo.db, creating the file owner-only when absent.
  void OpenLoginDb(CppSQLite3DB& db) const;
  // loginfo.db's kept connection: opened on the first saved-login call, so every later
  // one skips the open and the compiles. Under login_mutex_.
  SavedLoginConnection& KeptLoginDb();
  // Runs write(login) in one transaction on the kept loginfo.db connection; 1, or 0 after
  // the error line at the given sink.
  template <class Write>
  int WriteLoginDb(const char* log_name, StoreLineSink sink, Write write);
  std::string UserFolder(std::uint64_t user_id) const;
  // Runs body(user connection) under the store lock: 1, or 0 after the error line.
  template <class Body>
  int OnUserDb(const char* log_name, Body body);
  // The same in one transaction.
  template <class Write>
  int WriteUserDb(const char* log_name, Write write);
  // Opens common.db read-only for one select and hands each row to read(query).
  template <class Read>
  int ReadCommonDb(const char* log_name, const std::string& sql, Read read);
  int LookUpName(const char* log_name, const char* column, const char* table, const char* key, std::int32_t code,
                 std::string& name, std::size_t max_bytes);
  int InsertChatLine(const char* log_name, const char* insert_sql, const ChatLine& line);

  mutable std::mutex fields_mutex_;  // guards the paths and the user source, never held across I/O
  std::string data_root_;
  std::string common_db_path_;
  std::string login_db_path_;
  std::string user_db_path_;
  std::string image_db_path_;
  std::function<std::uint64_t()> current_user_;

  // Serialises the saved-login calls of every thread; taken before fields_mutex_, never
  // together with lock_.
  std::mutex login_mutex_;
  std::unique_ptr<SavedLoginConnection> login_db_;  // null until the first saved-login call

  talk_base::CriticalLock lock_;  // the store lock: every use of user_db_
  CppSQLite3DB user_db_;          // open from Initialize to the store's end
};

template <class Body>
int OrvaneSqlite::OnUserDb(const char* log_name, Body body) {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    body(user_db_);
    return 1;
  } catch (const CppSQLite3Exception& e) {  // a transaction of the body has rolled back
    WriteStoreErrorLine(log_name, e);
    return 0;
  }
}

template <class Write>
int OrvaneSqlite::WriteUserDb(const char* log_name, Write write) {
  return OnUserDb(log_name, [&](CppSQLite3DB& db) {
    SqlTransaction tx(db);
    write(db);  // its statements end here, before the commit
    tx.Commit();
  });
}

template <class Range, class Bind>
int OrvaneSqlite::ReplaceUserTable(const char* log_name, const char* delete_sql, const char* insert_sql,
                                   const Range& rows, Bind bind) {
  return WriteUserDb(log_name, [&](CppSQLite3DB& db) {
    CppSQLite3Statement insert = db.compileStatement(insert_sql);
    db.execUpdateFormat("%s", delete_sql);  // inside the transaction: a failure keeps the old rows
    for (const auto& row : rows) {  // one statement, reused: bind, run, reset
      bind(insert, row);
      insert.execUpdate();
      insert.reset();
    }
  });
}

template <class Read>
int OrvaneSqlite::ReadUserRows(const char* log_name, const char* select_sql, Read read) {
  return OnUserDb(log_name, [&](CppSQLite3DB& db) { ForEachRow(db, select_sql, read); });
}
