// The discussion service's lists in the user database: the user's discussions, single
// discussions as their information arrives, and the members of the user's discussions.
#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/record_columns.h"
#include "app/store/sql_steps.h"

namespace {

using D = DiscussInfoRecord;

// One column table drives both BindRecordColumns and ReadRecordColumns, so the write and the read
// of a discussion stay in step. Each entry gives the column name, its kind, its offset into the
// record's bytes and its width.
constexpr RecordColumn kDiscussColumns[] = {
    {"discuss_id", ColumnKind::Int64, D::kDiscussId, 8},
    {"members_size", ColumnKind::Int32, D::kMembersSize, 4},
    {"discuss_topic", ColumnKind::Text, D::kDiscussTopic, kDiscussTopicWidth},
    {"create_time", ColumnKind::Int64, D::kCreateTime, 8},
    {"create_user_id", ColumnKind::Int64, D::kCreateUserId, 8},
};

// Both discussion tables take the same five columns, so one builder serves both. The $names match
// the column names the bind step uses.
std::string DiscussInsert(const char* table) {
  return std::string("insert into ") + table +
         "(discuss_id,members_size,discuss_topic,create_time,create_user_id)"
         "values($discuss_id,$members_size,$discuss_topic,$create_time,$create_user_id);";
}

}  // namespace

// Replaces the whole table with the map's entries, in key order, inside one transaction. An empty
// map leaves the table empty; a failure keeps the old rows.
int OrvaneSqlite::SetDiscussBasicInfo(const DiscussMap& discussions) {
  const std::string insert = DiscussInsert("ov_discuss_basic_information");
  return ReplaceUserTable("OrvaneSqlite::SetDiscussBasicInfo", "delete from ov_discuss_basic_information;",
                          insert.c_str(), discussions,
                          [](CppSQLite3Statement& statement, const DiscussMap::value_type& e) {
                            BindRecordColumns(statement, kDiscussColumns, e.second.bytes());
                          });
}

// Adds to the caller's map without clearing it first.
int OrvaneSqlite::GetDiscussBasicInfo(DiscussMap& discussions) {
  return ReadUserRows("OrvaneSqlite::GetDiscussBasicInfo", "select * from ov_discuss_basic_information;",
                      [&](const CppSQLite3Query& row) {
                        DiscussInfoRecord d;
                        ReadRecordColumns(row, kDiscussColumns, d.mutable_bytes());
                        discussions.emplace(d.discuss_id(), d);  // an id already held keeps its entry
                      });
}

// The delete and the insert run in one transaction. Writing a discussion again replaces its row
// rather than adding a second one, and a failed insert keeps the old row.
int OrvaneSqlite::InsertDiscussBasicInfo(const DiscussInfoRecord& discussion) {
  const std::string insert_text = DiscussInsert("ov_user_discuss_basic_information");
  return WriteUserDb("OrvaneSqlite::InsertDiscussBasicInfo", [&](CppSQLite3DB& db) {
    ExecWithId(db, "delete from ov_user_discuss_basic_information where discuss_id=$discuss_id;", "$discuss_id",
               static_cast<std::int64_t>(discussion.discuss_id()));
    CppSQLite3Statement insert = db.compileStatement(insert_text.c_str());
    BindRecordColumns(insert, kDiscussColumns, discussion.bytes());
    insert.execUpdate();
  });
}

int OrvaneSqlite::InsertDiscussBasicInfoList(const DiscussMap& discussions) {
  // Each discussion is its own transaction: the ones before a failure stay written, and 1 is
  // returned regardless.
  for (const auto& [id, d] : discussions) InsertDiscussBasicInfo(d);  // one failing stops none
  return 1;
}

// Flattens the per-discussion lists into one row list. The map key itself is never written; each
// row takes its discussion id from the record.
int OrvaneSqlite::SetDiscussFriendList(const DiscussMemberMap& members) {
  std::vector<DiscussMemberRecord> rows;
  for (const auto& [id, list] : members) rows.insert(rows.end(), list.begin(), list.end());
  return ReplaceUserTable("OrvaneSqlite::SetDiscussFriendList", "delete from ov_discuss_friend_list;",
                          "insert into ov_discuss_friend_list(discuss_id,member_id) values($discuss_id,$member_id);",
                          rows, [](CppSQLite3Statement& insert, const DiscussMemberRecord& m) {
                            insert.bindUInt64("$discuss_id", m.discuss_id);  // the record's own id
                            insert.bindUInt64("$member_id", m.member_id);
                          });
}

// Groups the rows by discuss_id: the first row of an id creates its list, and later rows append to
// it. Lists already in the caller's map are extended, not cleared.
int OrvaneSqlite::GetDiscussMemberList(DiscussMemberMap& members) {
  return ReadUserRows("OrvaneSqlite::GetDiscussMemberList", "select * from ov_discuss_friend_list;",
                      [&](const CppSQLite3Query& row) {
                        DiscussMemberRecord m;
                        m.discuss_id = static_cast<std::uint64_t>(row.getInt64Field("discuss_id"));
                        m.member_id = static_cast<std::uint64_t>(row.getInt64Field("member_id"));
                        members[m.discuss_id].push_back(m);
                      });
}
