/*
 * Saves and loads discussion records, member lists and version numbers through the user store,
 * using column tables that map each record field to a SQL column of a given kind and byte width. A
 * whole list replaces its table, while a single record replaces one row of a separate table keyed
 * by discuss_id. Readers rebuild maps keyed by discussion id. Versions go through the shared
 * id/version helpers.
 */
#include "app/store/OrvaneDiscussStore.h"

#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/id_versions.h"
#include "app/store/record_tables.h"
#include "app/store/sql_steps.h"

namespace {

using D = DiscussInfoRecord;

// Each entry gives the column name, its kind, the record's field and its width in bytes: 8 for
// Int64, 4 for Int32, and kDiscussTopicWidth for the topic.
constexpr RecordColumn kDiscussColumns[] = {
    {"discuss_id", ColumnKind::Int64, D::kDiscussId, 8},
    {"members_size", ColumnKind::Int32, D::kMembersSize, 4},
    {"discuss_topic", ColumnKind::Text, D::kDiscussTopic, kDiscussTopicWidth},
    {"create_time", ColumnKind::Int64, D::kCreateTime, 8},
    {"create_user_id", ColumnKind::Int64, D::kCreateUserId, 8},
};

constexpr const char* kDiscussTable = "ov_discuss_basic_information";          // the user's own discussions
constexpr const char* kOneDiscussTable = "ov_user_discuss_basic_information";  // any, a row as it arrives

// Gives the version table, its column list, and the members that hold the id and the two version
// numbers.
constexpr IdAndVersions<DiscussVersion> kDiscussVersionColumns = {
    "ov_discuss_version",
    "discuss_id,discussInfoVersion,discussMemberVersion",
    &DiscussVersion::discuss_id,
    &DiscussVersion::discussInfoVersion,
    &DiscussVersion::discussMemberVersion,
};

}  // namespace

int OrvaneDiscussStore::SetDiscussBasicInfo(const DiscussMap& discussions) {
  return ReplaceRecordTable(store_, "OrvaneSqlite::SetDiscussBasicInfo", kDiscussTable, kDiscussColumns, discussions);
}

int OrvaneDiscussStore::GetDiscussBasicInfo(DiscussMap& discussions) {
  return ReadRecordRows<DiscussInfoRecord>(
      store_, "OrvaneSqlite::GetDiscussBasicInfo", "select * from ov_discuss_basic_information;", kDiscussColumns,
      [&](const DiscussInfoRecord& d) { discussions.emplace(d.discuss_id(), d); });  // an id held keeps its entry
}

void OrvaneDiscussStore::InsertDiscussBasicInfo(const DiscussInfoRecord& record) { InsertDiscussRecord(record); }

int OrvaneDiscussStore::InsertDiscussRecord(const DiscussInfoRecord& discussion) {
  // Replaces the row whose discuss_id matches, writing the record's bytes through the same column
  // table as the whole-list writer.
  return ReplaceRecordRow(store_, "OrvaneSqlite::InsertDiscussBasicInfo", kOneDiscussTable, "discuss_id",
                          static_cast<std::int64_t>(discussion.discuss_id()), kDiscussColumns, discussion.bytes());
}

int OrvaneDiscussStore::InsertDiscussBasicInfoList(const DiscussMap& discussions) {
  // Whatever the single writes return, the function returns 1.
  for (const auto& [id, d] : discussions) InsertDiscussRecord(d);  // one failing stops none
  return 1;
}

int OrvaneDiscussStore::SetDiscussFriendList(const DiscussMemberMap& members) {
  std::vector<DiscussMemberRecord> rows;
  // The map's member lists are flattened into one vector, so each row is written with its own
  // discuss_id.
  for (const auto& [id, list] : members) rows.insert(rows.end(), list.begin(), list.end());
  // Runs the delete and then the insert once for each row, binding each row through the lambda.
  return store_.ReplaceUserTable(
      "OrvaneSqlite::SetDiscussFriendList", "delete from ov_discuss_friend_list;",
      "insert into ov_discuss_friend_list(discuss_id,member_id) values($discuss_id,$member_id);", rows,
      [](CppSQLite3Statement& insert, const DiscussMemberRecord& m) {
        insert.bindUInt64("$discuss_id", m.discuss_id);  // the record's own id
        insert.bindUInt64("$member_id", m.member_id);
      });
}

int OrvaneDiscussStore::GetDiscussMemberList(DiscussMemberMap& members) {
  return store_.ReadUserRows("OrvaneSqlite::GetDiscussMemberList", "select * from ov_discuss_friend_list;",
                             [&](const CppSQLite3Query& row) {
                               DiscussMemberRecord m;
                               // The ids were stored as SQLite's signed integer by bindUInt64 and
                               // come back cast to the same 64 unsigned bits.
                               m.discuss_id = static_cast<std::uint64_t>(row.getInt64Field("discuss_id"));
                               m.member_id = static_cast<std::uint64_t>(row.getInt64Field("member_id"));
                               // Members are grouped by discussion, and operator[] creates the
                               // list on the first member; for example, rows (7,1), (7,2) and
                               // (9,1) give 7:[1,2] and 9:[1].
                               members[m.discuss_id].push_back(m);
                             });
}

int OrvaneDiscussStore::SetDiscussVersion(const DiscussVersionList& discussions) {
  return SaveIdAndVersions(store_, "OrvaneSqlite::SetDiscussVersion", kDiscussVersionColumns, discussions);
}

int OrvaneDiscussStore::GetDiscussVersion(DiscussVersionList& discussions) {
  return LoadIdAndVersions(store_, "OrvaneSqlite::GetDiscussVersion", kDiscussVersionColumns, discussions);
}
