/*
 * Stores notices of three kinds (user, group and enterprise) in one SQLite file per user, and
 * serves the reads and writes the Lua object needs. Every operation checks the kind, opens its own
 * connection to the file fixed at construction, takes that kind's statements from a constant table
 * and binds every outside value. Failures are logged and turned into 0, -1 or nullopt rather than
 * thrown. IsValid creates the folder and, on a file with no tables, runs the schema script from
 * resource notice 1. InsertNotice first looks for an unread repeat by a JSON prefix, and each
 * successful write or repeat reports the kind to the change sink.
 */
#include "app/notice/OvNotice.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/notice/int64_text.h"
#include "app/notice/notice_keys.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/SqlTransaction.h"
#include "platform/debug_output.h"
#include "platform/resources.h"
#include "talk_base/base/logging.h"

namespace {

// The statements of one kind. Every value from outside is bound, never formatted in.
struct NoticeSql {
  // Unread rows newest first, at most $limit; SQLite treats a negative limit as no limit.
  const char* list;
  // An aggregate with bare columns: SQLite takes them from the row holding the maximum msgTime.
  // With no unread row it still returns one row whose columns are all NULL.
  const char* last;
  // Counts unread rows under the column name records, which GetUnReadCount reads by name.
  const char* unread;
  // Matches an unread row with the same struct and owner whose jsonStr starts with the pattern
  // RepeatPattern builds. The comparison uses LIKE, which in SQLite ignores ASCII case.
  const char* exists;
  const char* insert;
  // The insert's owner parameter name, which differs per table because each table names its owner
  // column differently.
  const char* owner_param;
  const char* update;
  const char* remove;
};

constexpr NoticeSql kUserSql = {
    "select id, struct_id, user_id, isRead, msgTime, jsonStr from ov_user_notice where isRead=0  order by msgTime "
    "desc limit $limit;",
    "select max(msgTime), id, struct_id, user_id, isRead, msgTime, jsonStr  from ov_user_notice where isRead=0;",
    "select count(*) as records from ov_user_notice where isRead=0;",
    "select id from ov_user_notice  where struct_id=$struct_id and user_id=$owner and isRead=0 and jsonStr like "
    "$pattern;",
    "insert into ov_user_notice( id, struct_id, user_id, isRead, msgTime, jsonStr)  "
    "values($id,$struct_id,$user_id,$isRead,$msgTime,$jsonStr);",
    "$user_id",
    "update ov_user_notice set isRead=$isRead, jsonStr=$jsonStr where id=$id;",
    "delete from ov_user_notice where id=$id;",
};

constexpr NoticeSql kGroupSql = {
    "select id, struct_id, group_id, isRead, msgTime, jsonStr  from ov_group_notice where isRead=0  order by msgTime "
    "desc limit $limit;",
    "select max(msgTime), id, struct_id, group_id, isRead, msgTime, jsonStr  from ov_group_notice where isRead=0;",
    "select count(*) as records from ov_group_notice where isRead=0;",
    "select id from ov_group_notice  where struct_id=$struct_id and group_id=$owner and isRead=0 and jsonStr like "
    "$pattern;",
    "insert into ov_group_notice( id, struct_id, group_id, isRead, msgTime, jsonStr)  "
    "values($id,$struct_id,$group_id,$isRead,$msgTime,$jsonStr);",
    "$group_id",
    "update ov_group_notice set isRead=$isRead, jsonStr=$jsonStr where id=$id;",
    "delete from ov_group_notice where id=$id;",
};

constexpr NoticeSql kEnterpriseSql = {
    "select id, struct_id, company_id, isRead, msgTime, jsonStr  from ov_enterprise_notice where isRead=0  order by "
    "msgTime desc limit $limit;",
    "select max(msgTime),id, struct_id, company_id, isRead, msgTime, jsonStr  from ov_enterprise_notice where "
    "isRead=0;",
    "select count(*) as records from ov_enterprise_notice where isRead=0;",
    "select id from ov_enterprise_notice  where struct_id=$struct_id and company_id=$owner and isRead=0 and jsonStr "
    "like $pattern;",
    "insert into ov_enterprise_notice(id, struct_id, company_id, isRead, msgTime, jsonStr) "
    "values($id,$struct_id,$company_id,$isRead,$msgTime,$jsonStr);",
    "$company_id",
    "update ov_enterprise_notice set isRead=$isRead, jsonStr=$jsonStr where id=$id;",
    "delete from ov_enterprise_notice where id=$id;",
};

// A new kind needs a case here and in IsKnownKind; otherwise it would run the enterprise
// statements.
const NoticeSql& SqlFor(int kind) {
  switch (kind) {
    case kUserNoticeKind: return kUserSql;
    case kGroupNoticeKind: return kGroupSql;
    default: return kEnterpriseSql;  // callers have refused every other kind
  }
}

std::string ErrorLine(const char* operation, const CppSQLite3Exception& e) {
  return std::string("luaovnotice-") + operation + ": " + e.errorMessage() + "\r\n";
}

std::string UnknownKindLine(const char* operation, int kind) {
  return std::string("luaovnotice-") + operation + ": no notice kind " + std::to_string(kind) + "\r\n";
}

// The connection of one operation on the user's file; nobody logged in has none.
void OpenStore(CppSQLite3DB& db, const std::string& path) {
  // The constructor leaves path_ empty for user id 0. Throwing the library's own exception sends
  // this case through the same catch as a failed open.
  if (path.empty()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "no user is logged in");
  db.open(path.c_str());
}

// first is the index of the id column, and the query's columns must then follow the order id,
// struct_id, owner, isRead, msgTime, jsonStr. A NULL jsonStr becomes empty text.
NoticeRow ReadRow(const CppSQLite3Query& query, int first) {
  NoticeRow row;
  row.id = query.getInt64FieldByIndex(first);
  row.struct_id = query.getInt64FieldByIndex(first + 1);
  row.owner_id = query.getInt64FieldByIndex(first + 2);
  row.is_read = query.getInt64FieldByIndex(first + 3);
  row.msg_time = query.getInt64FieldByIndex(first + 4);
  row.json = query.getStringFieldByIndex(first + 5, "");
  return row;
}

// What a stored unread repeat of this notice begins with.
std::string RepeatPattern(int kind, const NoticeKeys& keys) {
  // Example: flag 3 gives {"flag":3,"peerteamid":0,"result":1% for a user notice, and with
  // member_id 42 gives {"flag":3,"member_id":42,"result":1% for the other kinds. A stored text
  // matches only if its keys begin in exactly this order, without spaces.
  if (kind == kUserNoticeKind) {
    return "{\"flag\":" + std::to_string(keys.flag) + ",\"peerteamid\":0,\"result\":1%";
  }
  return "{\"flag\":" + std::to_string(keys.flag) + ",\"member_id\":" + std::to_string(keys.member_id) +
         ",\"result\":1%";
}

}  // namespace

OvNotice::OvNotice(std::string data_root, std::uint64_t user_id, ChangeSink changed)
    : data_root_(std::move(data_root)), user_id_(user_id), changed_(std::move(changed)) {
  // Adding the slash makes the roots "/d" and "/d/" give the same file,
  // /d/Users/<id>/Chat/noticerecord.db. An empty root stays empty, which leaves a relative path.
  if (!data_root_.empty() && data_root_.back() != '/') data_root_ += '/';
  // User id 0 leaves path_ empty, so every operation then fails through OpenStore.
  if (user_id_ != 0) path_ = data_root_ + "Users/" + Int64ToString(user_id_) + "/Chat/noticerecord.db";
}

bool OvNotice::IsKnownKind(int kind) {
  return kind == kUserNoticeKind || kind == kGroupNoticeKind || kind == kEnterpriseNoticeKind;
}

void OvNotice::Changed(int kind) const {
  if (changed_) changed_(kind);
}

int OvNotice::IsValid() {
  try {
    if (path_.empty()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "no user is logged in");
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);  // the open tells
    CppSQLite3DB db;
    OpenStore(db, path_);
    CppSQLite3Table tables = db.getTable("select count(name) from sqlite_master where type='table';");
    int count = 0;
    // The count comes from the last row of the table result, and is 0 when it has none. Any table
    // at all, even an unrelated one, skips the schema script.
    if (tables.numRows() > 0) {
      tables.setRow(tables.numRows() - 1);
      count = tables.getIntField(0, 0);
    }
    if (count == 0) {
      const auto scripts = platform::FindResourceText("notice", "1");
      if (!scripts) throw CppSQLite3Exception(CPPSQLITE_ERROR, "resource notice 1 missing");
      // Copied into a std::string so the script text passed as a C string is NUL-terminated.
      db.execUpdate(std::string(*scripts).c_str());
    }
    db.close();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    platform::DebugOutput(ErrorLine("OvNotice::IsValid", e));
    return 0;
  }
}

// nullopt means an unknown kind or a failure, while no unread rows gives an empty vector, so
// scripts can tell nil from an empty table.
std::optional<std::vector<NoticeRow>> OvNotice::GetNotice(int kind, int limit) {
  if (!IsKnownKind(kind)) {
    platform::DebugOutput(UnknownKindLine("OvNotice::GetNotice", kind));
    return std::nullopt;
  }
  try {
    CppSQLite3DB db;
    OpenStore(db, path_);
    CppSQLite3Statement select = db.compileStatement(SqlFor(kind).list);
    select.bindInt("$limit", limit);
    std::vector<NoticeRow> rows;
    CppSQLite3Query query = select.execQuery();
    while (!query.eof()) {
      rows.push_back(ReadRow(query, 0));
      query.nextRow();
    }
    return rows;
  } catch (const CppSQLite3Exception& e) {
    platform::DebugOutput(ErrorLine("OvNotice::GetNotice", e));
    return std::nullopt;
  }
}

std::optional<NoticeRow> OvNotice::GetLastNotice(int kind) {
  if (!IsKnownKind(kind)) {
    platform::DebugOutput(UnknownKindLine("OvNotice::GetLastNotice", kind));
    return std::nullopt;
  }
  try {
    CppSQLite3DB db;
    OpenStore(db, path_);
    CppSQLite3Query query = db.execQuery(SqlFor(kind).last);
    // With no unread notice the aggregate still yields its one NULL row, so the returned row is
    // read from NULL columns rather than left at its defaults.
    NoticeRow row;
    if (!query.eof()) row = ReadRow(query, 1);  // column 0 is max(msgTime)
    return row;
  } catch (const CppSQLite3Exception& e) {
    platform::DebugOutput(ErrorLine("OvNotice::GetLastNotice", e));
    return std::nullopt;
  }
}

int OvNotice::GetUnReadCount(int kind) {
  if (!IsKnownKind(kind)) {
    platform::DebugOutput(UnknownKindLine("OvNotice::GetUnReadCount", kind));
    return -1;
  }
  try {
    CppSQLite3DB db;
    OpenStore(db, path_);
    CppSQLite3Query query = db.execQuery(SqlFor(kind).unread);
    // -1 keeps failures distinct from an empty table, which counts 0.
    return query.eof() ? 0 : query.getIntField("records", 0);
  } catch (const CppSQLite3Exception& e) {
    platform::DebugOutput(ErrorLine("OvNotice::GetUnReadCount", e));
    return -1;
  }
}

// Returns 1 and the stored id when an unread repeat exists. Any failure, including unreadable
// JSON, returns 0, so InsertNotice goes on to write a new row.
int OvNotice::NoticeExists(int kind, std::int32_t struct_id, std::uint64_t owner_id, const std::string& json,
                           std::int64_t* id) {
  if (!IsKnownKind(kind)) return 0;
  const std::optional<NoticeKeys> keys = ReadNoticeKeys(json);
  if (!keys) return 0;  // not JSON, or keys of the wrong type: no stored notice matches it
  try {
    CppSQLite3DB db;
    OpenStore(db, path_);
    CppSQLite3Statement select = db.compileStatement(SqlFor(kind).exists);
    select.bindInt("$struct_id", struct_id);
    select.bindUInt64("$owner", owner_id);
    const std::string pattern = RepeatPattern(kind, *keys);
    select.bindText("$pattern", pattern.data(), static_cast<int>(pattern.size()));
    CppSQLite3Query query = select.execQuery();
    if (query.eof()) return 0;
    if (id != nullptr) *id = query.getInt64FieldByIndex(0);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    platform::DebugOutput(ErrorLine("OvNotice::NoticeExists", e));
    return 0;
  }
}

int OvNotice::InsertNotice(const NoticeInsert& notice, std::int64_t* id) {
  if (!IsKnownKind(notice.kind)) {
    LOG(LS_ERROR) << UnknownKindLine("OvNotice::InsertNotice", notice.kind);
    return 0;
  }
  std::int64_t stored = 0;
  // A repeat adds no row: the new notice's isRead, msgTime and text are dropped, the stored id is
  // returned, and listeners are still told.
  if (NoticeExists(notice.kind, notice.struct_id, notice.owner_id, notice.json, &stored) == 1) {
    if (id != nullptr) *id = stored;
    Changed(notice.kind);
    return 1;
  }
  try {
    const NoticeSql& sql = SqlFor(notice.kind);
    CppSQLite3DB db;
    OpenStore(db, path_);
    SqlTransaction tx(db);
    CppSQLite3Statement insert = db.compileStatement(sql.insert);
    insert.bindInt("$struct_id", notice.struct_id);
    insert.bindUInt64(sql.owner_param, notice.owner_id);
    insert.bindInt("$isRead", notice.is_read);
    insert.bindInt64("$msgTime", notice.msg_time);
    insert.bindText("$jsonStr", notice.json.data(), static_cast<int>(notice.json.size()));
    insert.execUpdate();  // $id stays NULL: the database gives the id
    insert.reset();
    // Commit comes before lastRowId, which belongs to the connection and so still holds the new id
    // afterwards.
    tx.Commit();
    if (id != nullptr) *id = db.lastRowId();
  } catch (const CppSQLite3Exception& e) {
    LOG(LS_ERROR) << ErrorLine("OvNotice::InsertNotice", e);
    return 0;
  }
  // Reached after db is destroyed at the end of the try block, so a listener that reads the store
  // sees the committed row.
  Changed(notice.kind);
  return 1;
}

// A missing json binds NULL and so replaces the stored text. An id that matches no row still
// returns 1 and signals the change.
int OvNotice::UpdateNotice(int kind, std::int64_t id, int is_read, const std::optional<std::string>& json) {
  if (!IsKnownKind(kind)) {
    LOG(LS_ERROR) << UnknownKindLine("OvNotice::UpdateNotice", kind);
    return 0;
  }
  try {
    CppSQLite3DB db;
    OpenStore(db, path_);
    SqlTransaction tx(db);
    CppSQLite3Statement update = db.compileStatement(SqlFor(kind).update);
    update.bindInt("$isRead", is_read);
    if (json) {
      update.bindText("$jsonStr", json->data(), static_cast<int>(json->size()));
    } else {
      update.bindNull("$jsonStr");
    }
    update.bindInt64("$id", id);
    update.execUpdate();
    tx.Commit();
  } catch (const CppSQLite3Exception& e) {
    LOG(LS_ERROR) << ErrorLine("OvNotice::UpdateNotice", e);
    return 0;
  }
  Changed(kind);
  return 1;
}

// Runs without a transaction. Deleting an id that is not stored still returns 1 and signals the
// change.
int OvNotice::DeleteNotice(int kind, std::int64_t id) {
  if (!IsKnownKind(kind)) {
    LOG(LS_ERROR) << UnknownKindLine("OvNotice::DeleteNotice", kind);
    return 0;
  }
  try {
    CppSQLite3DB db;
    OpenStore(db, path_);
    CppSQLite3Statement remove = db.compileStatement(SqlFor(kind).remove);
    remove.bindInt64("$id", id);
    remove.execUpdate();
  } catch (const CppSQLite3Exception& e) {
    LOG(LS_ERROR) << ErrorLine("OvNotice::DeleteNotice", e);
    return 0;
  }
  Changed(kind);
  return 1;
}
