/*
 * Keeps the group service's lists in the user database. The user's own groups go through the
 * column table, and single groups are kept as they arrive in a second table keyed by group id.
 * Members are flattened into one table, and versions go through the shared id-and-version helpers.
 * Writers replace a whole table or one row; readers add to the caller's containers without
 * clearing them, and both whole-list setters return 0 and write nothing for an empty map.
 */
#include "app/store/OrvaneGroupStore.h"

#include <string>
#include <vector>

#include "app/services/user_records.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/id_versions.h"
#include "app/store/record_tables.h"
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

constexpr const char* kGroupTable = "ov_group_basic_information";          // the user's own groups
constexpr const char* kOneGroupTable = "ov_user_group_basic_information";  // any group, a row as it arrives

// Tells SaveIdAndVersions and LoadIdAndVersions the table, its columns in order and which
// GroupVersion field fills each.
constexpr IdAndVersions<GroupVersion> kGroupVersionColumns = {
    "ov_group_version",
    "group_id,groupInfoVersion,groupMemberVersion",
    &GroupVersion::group_id,
    &GroupVersion::groupInfoVersion,
    &GroupVersion::groupMemberVersion,
};

}  // namespace

int OrvaneGroupStore::SetGroupBasicInfo(const GroupMap& groups) {
  if (groups.empty()) return 0;  // never wipe the groups for an answer that lost them
  return ReplaceRecordTable(store_, "OrvaneSqlite::SetGroupBasicInfo", kGroupTable, kGroupColumns, groups);
}

int OrvaneGroupStore::GetGroupBasicInfo(GroupMap& groups) {
  // Reads with select * and picks the columns named in kGroupColumns. A group already in the
  // caller's map, from before the call or from an earlier row, is not overwritten.
  return ReadRecordRows<GroupInfoRecord>(
      store_, "OrvaneSqlite::GetGroupBasicInfo", "select * from ov_group_basic_information;", kGroupColumns,
      [&](const GroupInfoRecord& group) { groups.emplace(group.group_id(), group); });  // an id held keeps its entry
}

void OrvaneGroupStore::InsertGroupBasicInfo(const GroupInfoRecord& record) { InsertGroupRecord(record); }

int OrvaneGroupStore::InsertGroupRecord(const GroupInfoRecord& group) {
  // Replaces the row with this group_id in the single-group table; the user's own groups table is
  // untouched.
  return ReplaceRecordRow(store_, "OrvaneSqlite::InsertGroupBasicInfo", kOneGroupTable, "group_id",
                          static_cast<std::int64_t>(group.group_id()), kGroupColumns, group.bytes());
}

int OrvaneGroupStore::InsertGroupBasicInfoList(const GroupMap& groups) {
  for (const auto& [id, group] : groups) InsertGroupRecord(group);  // one failing group stops none
  return 1;
}

int OrvaneGroupStore::SelectGroupBasicInfo(std::int64_t group_id, GroupInfoRecord& group) {
  // Looks in the single-group table only. The id goes into the statement as decimal text, so 42
  // gives "where group_id = 42;", and with no row the record keeps what it held.
  const std::string select =
      SelectText(kOneGroupTable, kGroupColumns, " where group_id = " + std::to_string(group_id) + ";");
  return store_.ReadUserRows("OrvaneSqlite::SelectGroupBasicInfo", select.c_str(), [&](const CppSQLite3Query& row) {
    ReadRecordColumns(row, kGroupColumns, group.mutable_bytes());
  });
}

int OrvaneGroupStore::SetGroupFriendList(const GroupMemberMap& members) {
  if (members.empty()) return 0;  // groups with no member still empty the table
  std::vector<GroupMemberRecord> rows;
  // Flattens the map, so {7: [a, b], 9: [c]} becomes three rows a, b, c, each written under its
  // own group_id.
  for (const auto& [id, list] : members) rows.insert(rows.end(), list.begin(), list.end());
  return store_.ReplaceUserTable("OrvaneSqlite::SetGroupFriendList", "delete from ov_group_friend_list;",
                                 "insert into ov_group_friend_list(group_id,member_id,note_name) "
                                 "values($group_id,$member_id,$note_name);",
                                 rows, [](CppSQLite3Statement& insert, const GroupMemberRecord& m) {
                                   // Note names are cut to kNameWidth bytes before binding, the
                                   // same cut the reader applies.
                                   const std::string note = m.note_name.substr(0, kNameWidth);
                                   insert.bindUInt64("$group_id", m.group_id);  // the record's own id, not the key
                                   insert.bindUInt64("$member_id", m.member_id);
                                   insert.bindText("$note_name", note.data(), static_cast<int>(note.size()));
                                 });
}

// Regroups the rows by each row's own group_id, appending to the lists already in the caller's
// map.
int OrvaneGroupStore::GetGroupMemberList(GroupMemberMap& members) {
  return store_.ReadUserRows("OrvaneSqlite::GetGroupMemberList", "select * from ov_group_friend_list;",
                             [&](const CppSQLite3Query& row) {
                               GroupMemberRecord m;
                               m.group_id = static_cast<std::uint64_t>(row.getInt64Field("group_id"));
                               m.member_id = static_cast<std::uint64_t>(row.getInt64Field("member_id"));
                               m.note_name = std::string(row.getStringField("note_name")).substr(0, kNameWidth);
                               members[m.group_id].push_back(m);
                             });
}

int OrvaneGroupStore::SetGroupVersion(const GroupVersionList& groups) {
  // Hands the whole list to the shared helper with this table's descriptor.
  return SaveIdAndVersions(store_, "OrvaneSqlite::SetGroupVersion", kGroupVersionColumns, groups);
}

int OrvaneGroupStore::GetGroupVersion(GroupVersionList& groups) {
  // Fills the caller's list through the same descriptor, so the columns read are those written.
  return LoadIdAndVersions(store_, "OrvaneSqlite::GetGroupVersion", kGroupVersionColumns, groups);
}
