// The group service's lists in the user database: the user's groups, single groups as
// their information arrives, and the members of the user's groups.
#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/record_columns.h"
#include "app/store/sql_steps.h"

namespace {

using G = GroupInfoRecord;

// The statements' column order; the record keeps create_user_id after the long texts.
constexpr RecordColumn kGroupColumns[] = {
    {"group_id", ColumnKind::Int64, G::kGroupId, 8},
    {"members_size", ColumnKind::Int32, G::kMembersSize, 4},
    {"group_name", ColumnKind::Text, G::kGroupName, kGroupNameWidth},
    {"group_industry", ColumnKind::Int32, G::kGroupIndustry, 4},
    {"group_avatar", ColumnKind::Int32, G::kGroupAvatar, 4},
    {"group_avatar_url", ColumnKind::Text, G::kGroupAvatarUrl, kGroupAvatarUrlWidth},
    {"create_time", ColumnKind::Int64, G::kCreateTime, 8},
    {"create_user_id", ColumnKind::Int64, G::kCreateUserId, 8},
    {"group_introduction", ColumnKind::Text, G::kGroupIntroduction, kGroupLongTextWidth},
    {"group_announcement", ColumnKind::Text, G::kGroupAnnouncement, kGroupLongTextWidth},
    {"group_manager_1", ColumnKind::Int64, G::kGroupManager1, 8},
    {"group_manager_2", ColumnKind::Int64, G::kGroupManager1 + 8, 8},
    {"group_manager_3", ColumnKind::Int64, G::kGroupManager1 + 16, 8},
    {"group_manager_4", ColumnKind::Int64, G::kGroupManager1 + 24, 8},
};

// Columns in the same order as kGroupColumns and as the placeholders in kValueList.
// SelectGroupBasicInfo repeats this list in its own text, so a new column means changing
// kGroupColumns, this list, kValueList and that select together.
constexpr const char* kColumnList =
    "(group_id,members_size,group_name,group_industry,group_avatar,group_avatar_url,create_time,create_user_id,"
    "group_introduction,group_announcement,group_manager_1,group_manager_2,group_manager_3,group_manager_4)";
// Each placeholder is its column's name with a leading $, one for each kGroupColumns entry, in the
// same order.
constexpr const char* kValueList =
    "values($group_id,$members_size,$group_name,$group_industry,$group_avatar,$group_avatar_url,$create_time,"
    "$create_user_id,$group_introduction,$group_announcement,$group_manager_1,$group_manager_2,$group_manager_3,"
    "$group_manager_4);";

// The table name is pasted straight into the text. The callers pass only the two fixed group
// tables. GroupInsert("ov_group_basic_information") gives "insert into
// ov_group_basic_information(group_id,...,group_manager_4)values($group_id,...);".
std::string GroupInsert(const char* table) { return std::string("insert into ") + table + kColumnList + kValueList; }

// Walks kGroupColumns over the record's raw bytes, using each entry's offset and width to find its
// field. Managers 2 to 4 sit at kGroupManager1 plus 8, 16 and 24, so the record must hold the four
// manager ids as back-to-back 8-byte values.
void BindGroup(CppSQLite3Statement& insert, const GroupInfoRecord& group) {
  BindRecordColumns(insert, kGroupColumns, group.bytes());
}

// Mirror of BindGroup, filling the record's bytes from the row through the same table. Reads and
// writes agree only while both use kGroupColumns.
void ReadGroup(const CppSQLite3Query& row, GroupInfoRecord& group) {
  ReadRecordColumns(row, kGroupColumns, group.mutable_bytes());
}

}  // namespace

// Replaces all of ov_group_basic_information with the map's groups. An empty map returns 0 before
// any statement runs, so the stored groups survive.
int OrvaneSqlite::SetGroupBasicInfo(const GroupMap& groups) {
  if (groups.empty()) return 0;  // never wipe the groups for an answer that lost them
  // Built once per call, outside the per-group callback.
  const std::string insert = GroupInsert("ov_group_basic_information");
  return ReplaceUserTable("OrvaneSqlite::SetGroupBasicInfo", "delete from ov_group_basic_information;",
                          insert.c_str(), groups, [](CppSQLite3Statement& statement, const GroupMap::value_type& e) {
                            // Binds from the record, not the map key, so the stored group_id is
                            // the record's own.
                            BindGroup(statement, e.second);
                          });
}

int OrvaneSqlite::GetGroupBasicInfo(GroupMap& groups) {
  // Adds to the caller's map without clearing it. Ids already in the map before the call also keep
  // their entries.
  return ReadUserRows("OrvaneSqlite::GetGroupBasicInfo", "select * from ov_group_basic_information;",
                      [&](const CppSQLite3Query& row) {
                        GroupInfoRecord group;
                        ReadGroup(row, group);
                        groups.emplace(group.group_id(), group);  // an id already held keeps its entry
                      });
}

// Writes to ov_user_group_basic_information, a different table from the one SetGroupBasicInfo
// replaces. Deleting by group_id before inserting keeps one row for each group.
int OrvaneSqlite::InsertGroupBasicInfo(const GroupInfoRecord& group) {
  const std::string insert_text = GroupInsert("ov_user_group_basic_information");
  return WriteUserDb("OrvaneSqlite::InsertGroupBasicInfo", [&](CppSQLite3DB& db) {
    ExecWithId(db, "delete from ov_user_group_basic_information where group_id=$group_id;", "$group_id",
               static_cast<std::int64_t>(group.group_id()));
    CppSQLite3Statement insert = db.compileStatement(insert_text.c_str());
    BindGroup(insert, group);
    insert.execUpdate();
  });
}

int OrvaneSqlite::InsertGroupBasicInfoList(const GroupMap& groups) {
  // Each group is its own WriteUserDb call, so groups written before a failure stay written. The
  // result is 1 whatever each insert returned.
  for (const auto& [id, group] : groups) InsertGroupBasicInfo(group);  // one failing group stops none
  return 1;
}

int OrvaneSqlite::SelectGroupBasicInfo(std::int64_t group_id, GroupInfoRecord& group) {
  // The id is an integer formatted by std::to_string, so only digits and a sign reach the text.
  // Each matching row is read over group, so when no row matches, the caller's record stays as it
  // was.
  const std::string select =
      "select group_id,members_size,group_name,group_industry,group_avatar,group_avatar_url,create_time,"
      "create_user_id,group_introduction,group_announcement,group_manager_1,group_manager_2,group_manager_3,"
      "group_manager_4 from ov_user_group_basic_information where group_id = " +
      std::to_string(group_id) + ";";
  return ReadUserRows("OrvaneSqlite::SelectGroupBasicInfo", select.c_str(),
                      [&](const CppSQLite3Query& row) { ReadGroup(row, group); });
}

int OrvaneSqlite::SetGroupFriendList(const GroupMemberMap& members) {
  // An empty map returns 0 untouched. A map whose lists are all empty, such as {7: []}, gives no
  // rows but still empties the table.
  if (members.empty()) return 0;  // groups with no member still empty the table
  std::vector<GroupMemberRecord> rows;
  // Flattens every group's list into one list: {7: [a, b], 9: [c]} gives the rows a, b, c.
  for (const auto& [id, list] : members) rows.insert(rows.end(), list.begin(), list.end());
  return ReplaceUserTable("OrvaneSqlite::SetGroupFriendList", "delete from ov_group_friend_list;",
                          "insert into ov_group_friend_list(group_id,member_id,note_name) "
                          "values($group_id,$member_id,$note_name);",
                          rows, [](CppSQLite3Statement& insert, const GroupMemberRecord& m) {
                            // Cut to at most kNameWidth characters, the same limit
                            // GetGroupMemberList applies on read.
                            const std::string note = m.note_name.substr(0, kNameWidth);
                            insert.bindUInt64("$group_id", m.group_id);  // the record's own id, not the key
                            insert.bindUInt64("$member_id", m.member_id);
                            insert.bindText("$note_name", note.data(), static_cast<int>(note.size()));
                          });
}

int OrvaneSqlite::GetGroupMemberList(GroupMemberMap& members) {
  // Buckets each row under its stored group_id, appending to the caller's map. Lists already
  // present get the new rows added after their own.
  return ReadUserRows("OrvaneSqlite::GetGroupMemberList", "select * from ov_group_friend_list;",
                      [&](const CppSQLite3Query& row) {
                        GroupMemberRecord m;
                        m.group_id = static_cast<std::uint64_t>(row.getInt64Field("group_id"));
                        m.member_id = static_cast<std::uint64_t>(row.getInt64Field("member_id"));
                        m.note_name = std::string(row.getStringField("note_name")).substr(0, kNameWidth);
                        members[m.group_id].push_back(m);
                      });
}
