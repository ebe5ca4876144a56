#include "app/store/ScriptStore.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/store/OrvaneSqlite.h"
#include "app/store/sql_steps.h"

namespace {

// The file a script names, when it is an existing regular file inside the data root
// (a relative name is taken from the root; '\' separates like '/'). Symbolic links are
// resolved before the check, so none leads outside. Empty when refused.
std::string FileUnderRoot(const std::string& root, std::string path) {
  namespace fs = std::filesystem;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return {};
  fs::path wanted(path);
  if (wanted.is_relative()) wanted = base / wanted;
  const fs::path real = fs::canonical(wanted, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  const auto [root_end, unused] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (root_end != base.end()) return {};
  return real.string();
}

void DeleteRecentContact(CppSQLite3DB& db, std::int64_t contact_id) {
  ExecWithId(db, "delete from ov_recent_contacts where obj_id=$obj_id;", "$obj_id", contact_id);
}

}  // namespace

int ScriptStore::query(const char* db_path, CppSQLite3Table& table, const char* sql) {
  try {
    const std::string path = FileUnderRoot(store_.GetDataRoot(), db_path != nullptr ? db_path : "");
    if (path.empty()) throw CppSQLite3Exception(SQLITE_CANTOPEN, "not a database file of the data root");
    CppSQLite3DB db;
    db.openReadOnly(path.c_str());  // a script reads; it never writes or creates files
    table = db.getTable(sql != nullptr ? sql : "");
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::query", e);
    return 0;
  }
}

int ScriptStore::exec(const char* /*unused*/, const char* sql) {
  int changed = 0;
  const int ran = store_.OnUserDb("OrvaneSqlite::exec",
                                  [&](CppSQLite3DB& db) { changed = db.execUpdate(sql != nullptr ? sql : ""); });
  // The scripts read 1 as "ran and changed nothing" and 0 as "changed rows or failed".
  return ran == 1 && changed == 0 ? 1 : 0;
}

int ScriptStore::InsertChatLine(const char* log_name, const char* table, const ChatLine& line) {
  const std::string insert_sql = std::string("insert into ") + table +
                                 "(obj_id,user_id,user_name,msgdate,message) "
                                 "values($obj_id,$user_id,$user_name,$msgdate,$message);";
  return store_.OnUserDb(log_name, [&](CppSQLite3DB& db) {  // no transaction: the line commits by itself
    CppSQLite3Statement insert = db.compileStatement(insert_sql.c_str());
    insert.bindInt64("$obj_id", line.obj_id);
    insert.bindInt64("$user_id", line.user_id);
    insert.bindText("$user_name", line.user_name.data(), static_cast<int>(line.user_name.size()));
    insert.bindInt64("$msgdate", line.msgdate);
    insert.bindText("$message", line.message.data(), static_cast<int>(line.message.size()));
    insert.execUpdate();
  });
}

int ScriptStore::InsertChatRecord(const ChatLine& line) {
  return InsertChatLine("OrvaneSqlite::InsertChatRecord", "ov_chat_personal", line);
}

int ScriptStore::InsertGroupChatRecord(const ChatLine& line) {
  return InsertChatLine("OrvaneSqlite::InsertGroupChatRecord", "ov_chat_group", line);
}

int ScriptStore::InsertEntpChatRecord(const ChatLine& line) {
  return InsertChatLine("OrvaneSqlite::InsertEntpChatRecord", "ov_chat_enterprise", line);
}

int ScriptStore::InsertRecentContacts(std::int32_t flag, std::int64_t contact_id, std::int64_t last_time) {
  return store_.WriteUserDb("OrvaneSqlite::InsertRecentContacts", [&](CppSQLite3DB& db) {
    DeleteRecentContact(db, contact_id);  // a contact keeps one row: the latest
    CppSQLite3Statement insert = db.compileStatement(
        "insert into ov_recent_contacts(obj_id,flag,lastLoginTime) values($obj_id, $flag, $lastLoginTime);");
    insert.bindInt64("$obj_id", contact_id);
    insert.bindInt("$flag", flag);
    insert.bindInt64("$lastLoginTime", last_time);
    insert.execUpdate();
  });
}

int ScriptStore::DelRecentContacts(std::int32_t /*flag: every kind goes*/, std::int64_t contact_id) {
  return store_.WriteUserDb("OrvaneSqlite::DelRecentContacts",
                            [&](CppSQLite3DB& db) { DeleteRecentContact(db, contact_id); });
}
