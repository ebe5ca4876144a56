/*
 * Keeps the current user's cached lists in the user database through the OrvaneSqlite it owns:
 * friend teams, friends, the user's own profile, other users' profiles and the login versions.
 * Each Set call replaces a whole table through ReplaceUserTable, and each Get call appends rows
 * through ReadUserRows into the caller's container. Profiles are bound and read as byte ranges
 * through the shared ProfileFieldColumns table. The cached-list holders are kept under a mutex and
 * handed by copy to the load helpers, so database work runs on a snapshot. Saved-password handling
 * is passed on to SavedLogins.
 */
#include "app/store/OrvaneUserStore.h"

#include <ctime>
#include <optional>
#include <string>

#include "app/store/OrvaneSqlite.h"
#include "app/store/SavedLogins.h"
#include "app/store/cached_lists.h"
#include "app/store/profile_columns.h"
#include "talk_base/base/logging.h"

namespace {

// The own profile and other users' profiles use the same columns, built by ProfileInsertText and
// ProfileSelectText.
constexpr const char* kOwnProfileTable = "ov_my_basic_information";
constexpr const char* kProfileTable = "ov_user_basic_information";

// Every profile column but residence; residence from position when asked to.
void BindProfile(CppSQLite3Statement& insert, const UserInfoRecord& record, bool residence_from_position) {
  BindRecordColumns(insert, ProfileFieldColumns(), record.body());
  // Bound after the other columns. Without the flag, $residence is never bound by this function.
  if (residence_from_position) {
    // The position number is narrowed to 32 bits by the cast before it is stored as residence.
    insert.bindInt("$residence", static_cast<std::int32_t>(ProfileNumber(record, "position")));
  }
}

// Takes the record by value. Fields outside ProfileFieldColumns keep the starting record's values,
// and the columns read overwrite only the copy.
UserInfoRecord ReadProfile(const CppSQLite3Query& row, UserInfoRecord record) {
  ReadRecordColumns(row, ProfileFieldColumns(), record.mutable_body());
  return record;
}

}  // namespace

void OrvaneUserStore::SetHolders(const CachedListHolders& holders) {
  // Copied whole under mutex_, so Holders never sees a half-assigned set.
  std::scoped_lock guard(mutex_);
  holders_ = holders;
}

CachedListHolders OrvaneUserStore::Holders() const {
  std::scoped_lock guard(mutex_);
  // Returns a copy, so the load helpers work without holding mutex_ during database access.
  return holders_;
}

int OrvaneUserStore::Initialize() { return store_.Initialize(); }

// The leading :: calls the free LoadVersions, not this member, which would otherwise call itself.
void OrvaneUserStore::LoadVersions() { ::LoadVersions(store_, Holders()); }

void OrvaneUserStore::LoadCachedLists() { ::LoadCachedLists(store_, Holders()); }

void OrvaneUserStore::InsertUserBasicInfo(std::span<const std::uint8_t> record) {
  // Raw bytes that FromRecord rejects are only logged with their size and nothing is written.
  // Accepted bytes go to the typed overload, whose result is dropped.
  const std::optional<UserInfoRecord> profile = UserInfoRecord::FromRecord(record);
  if (!profile) {
    LOG(LS_WARNING) << "profile record of " << record.size() << " bytes not stored";
    return;
  }
  InsertUserBasicInfo(*profile);
}

void OrvaneUserStore::ForgetSavedPassword(std::uint64_t user_id) {
  // Stamps the current time in seconds. The unsigned id is cast to the signed type SavedLogins
  // takes.
  SavedLogins(store_).ForgetSavedPassword(static_cast<std::int64_t>(user_id),
                                          static_cast<std::int64_t>(std::time(nullptr)));
}

int OrvaneUserStore::SetUserTeam(const TeamMap& teams) {
  // An empty map returns 0 before any statement runs, so the stored teams survive.
  if (teams.empty()) return 0;  // never wipe the teams for an answer that lost them
  return store_.ReplaceUserTable("OrvaneSqlite::SetUserTeam", "delete from ov_user_friend_team;",
                                 "insert into ov_user_friend_team(team_id,changeable,team_name) "
                                 "values($team_id,$changeable,$team_name);",
                                 teams, [](CppSQLite3Statement& insert, const TeamMap::value_type& entry) {
                                   const TeamRecord& team = entry.second;
                                   const std::string name = team.team_name.substr(0, kNameWidth);
                                   // A team id above the signed 32-bit range is stored as a
                                   // negative number, and the cast in GetUserTeam restores it:
                                   // 4294967295 is stored as -1 and read back as 4294967295.
                                   insert.bindInt("$team_id", static_cast<std::int32_t>(team.team_id));
                                   insert.bindInt("$changeable", static_cast<std::int32_t>(team.changeable));
                                   insert.bindText("$team_name", name.data(), static_cast<int>(name.size()));
                                 });
}

int OrvaneUserStore::GetUserTeam(TeamMap& teams) {
  // Adds to the caller's map without clearing it.
  return store_.ReadUserRows("OrvaneSqlite::GetUserTeam",
                             "select team_id,changeable,team_name from ov_user_friend_team;",
                             [&](const CppSQLite3Query& row) {
                               TeamRecord team;
                               team.team_id = static_cast<std::uint32_t>(row.getIntField("team_id"));
                               team.changeable = static_cast<std::uint32_t>(row.getIntField("changeable"));
                               team.team_name = std::string(row.getStringField("team_name")).substr(0, kNameWidth);
                               teams.emplace(team.team_id, team);  // an id already held keeps its entry
                             });
}

int OrvaneUserStore::SetUserFriendInfo(const std::vector<FriendRecord>& friends, const UserInfoRecord& own) {
  // The current user's own row closes the list, once: an own id that the friend list
  // also holds would break the table's key and lose the whole save. No profile yet
  // (id 0): no own row.
  std::vector<FriendRecord> rows;
  // Room for every friend plus the own row.
  rows.reserve(friends.size() + 1);
  for (const FriendRecord& f : friends) {
    // Drops any friend entry with the user's own id, so the own row appears at most once.
    if (f.friend_id != own.user_id()) rows.push_back(f);
  }
  // The own row carries the nick name as its note, with team 0 and no shield. For friends {5, 9}
  // and own id 9, the rows are 5 and then 9 once.
  if (own.user_id() != 0) rows.push_back(FriendRecord{own.user_id(), ProfileText(own, "nick_name"), 0, 0});
  return store_.ReplaceUserTable("OrvaneSqlite::SetUserFriendInfo", "delete from ov_user_friend_info;",
                                 "insert into ov_user_friend_info(friend_id,note_name,team_id,shield_flag) "
                                 "values($friend_id,$note_name,$team_id,$shield_flag);",
                                 rows, [](CppSQLite3Statement& insert, const FriendRecord& f) {
                                   const std::string note = f.note_name.substr(0, kNameWidth);
                                   insert.bindUInt64("$friend_id", f.friend_id);
                                   insert.bindText("$note_name", note.data(), static_cast<int>(note.size()));
                                   insert.bindInt("$team_id", static_cast<std::int32_t>(f.team_id));
                                   insert.bindInt("$shield_flag", static_cast<std::int32_t>(f.shield_flag));
                                 });
}

int OrvaneUserStore::GetUserFriendInfo(std::vector<FriendRecord>& friends) {
  // Read once before the query, so every row is compared with the same id.
  const std::uint64_t me = store_.CurrentUserId();
  return store_.ReadUserRows("OrvaneSqlite::GetUserFriendInfo",
                             "select friend_id,note_name,team_id,shield_flag from ov_user_friend_info;",
                             [&](const CppSQLite3Query& row) {
                               FriendRecord f;
                               f.friend_id = static_cast<std::uint64_t>(row.getInt64Field("friend_id"));
                               // Skips the row that SetUserFriendInfo appended for the user.
                               if (f.friend_id == me) return;  // the own row is no friend
                               f.note_name = std::string(row.getStringField("note_name")).substr(0, kNameWidth);
                               f.team_id = static_cast<std::uint32_t>(row.getIntField("team_id"));
                               f.shield_flag = static_cast<std::uint32_t>(row.getIntField("shield_flag"));
                               friends.push_back(f);
                             });
}

int OrvaneUserStore::SetMyBasicInfo(const UserInfoRecord& own) {
  // One-element list, so the table keeps only this profile. Residence is taken from position.
  const UserInfoRecord rows[] = {own};
  const std::string insert = ProfileInsertText(kOwnProfileTable);
  return store_.ReplaceUserTable(
      "OrvaneSqlite::SetMyBasicInfo", "delete from ov_my_basic_information;", insert.c_str(), rows,
      [](CppSQLite3Statement& statement, const UserInfoRecord& record) { BindProfile(statement, record, true); });
}

int OrvaneUserStore::GetMyBasicInfo(UserInfoRecord& own) {
  // Reads the whole table with no filter.
  const std::string select = ProfileSelectText(kOwnProfileTable, ";");
  return store_.ReadUserRows("OrvaneSqlite::GetMyBasicInfo", select.c_str(),
                             [&](const CppSQLite3Query& row) { own = ReadProfile(row, own); });  // the last row wins
}

int OrvaneUserStore::SetUserBasicInfo(const ProfileMap& profiles) {
  // Replaces every stored profile with the map's records, each bound from its record (not the
  // key), with residence taken from position.
  const std::string insert = ProfileInsertText(kProfileTable);
  return store_.ReplaceUserTable("OrvaneSqlite::SetUserBasicInfo", "delete from ov_user_basic_information;",
                                 insert.c_str(), profiles,
                                 [](CppSQLite3Statement& statement, const ProfileMap::value_type& entry) {
                                   BindProfile(statement, entry.second, true);
                                 });
}

int OrvaneUserStore::GetUserBasicInfo(ProfileMap& profiles) {
  // Each row starts from an empty record, so fields outside the column table stay at their
  // defaults.
  const std::string select = ProfileSelectText(kProfileTable, ";");
  return store_.ReadUserRows("OrvaneSqlite::GetUserBasicInfo", select.c_str(), [&](const CppSQLite3Query& row) {
    const UserInfoRecord record = ReadProfile(row, UserInfoRecord());
    // Keyed by the record's own user_id. The caller's map is not cleared.
    profiles.emplace(record.user_id(), record);  // an id already held keeps its entry
  });
}

int OrvaneUserStore::InsertUserBasicInfo(const UserInfoRecord& profile) {
  const std::string insert_text = ProfileInsertText(kProfileTable);
  // Deletes this user's row before inserting, so one row per id remains after a write that
  // succeeds.
  return store_.WriteUserDb("OrvaneSqlite::InsertUserBasicInfo", [&](CppSQLite3DB& db) {
    ExecWithId(db, "delete from ov_user_basic_information where user_id=$user_id;", "$user_id",
               static_cast<std::int64_t>(profile.user_id()));
    CppSQLite3Statement insert = db.compileStatement(insert_text.c_str());
    BindProfile(insert, profile, false);  // residence stays NULL for single profiles
    insert.execUpdate();
  });
}

int OrvaneUserStore::SelectUserBasicInfo(std::int64_t user_id, UserInfoRecord& profile) {
  // The id is an integer formatted by std::to_string, so the where clause holds only digits and a
  // sign. With no match, profile keeps the caller's values.
  const std::string select = ProfileSelectText(kProfileTable, " where user_id = " + std::to_string(user_id) + ";");
  return store_.ReadUserRows("OrvaneSqlite::SelectUserBasicInfo", select.c_str(),
                             [&](const CppSQLite3Query& row) { profile = ReadProfile(row, profile); });
}

int OrvaneUserStore::SetUserLoginVersion(const UserLoginVersion& versions) {
  const UserLoginVersion rows[] = {versions};
  // Writes the same table under the same log name as OrvaneSqlite::SetUserLoginVersion, keeping
  // only this one row.
  return store_.ReplaceUserTable("OrvaneSqlite::SetUserLoginVersion", "delete from ov_login_version",
                                 "insert into ov_login_version(personalVersion,friendVersion,teamVersion) "
                                 "values($personalVersion,$friendVersion,$teamVersion);",
                                 rows, [](CppSQLite3Statement& insert, const UserLoginVersion& v) {
                                   insert.bindInt("$personalVersion", v.personalVersion);
                                   insert.bindInt("$friendVersion", v.friendVersion);
                                   insert.bindInt("$teamVersion", v.teamVersion);
                                 });
}

int OrvaneUserStore::GetUserLoginVersion(UserLoginVersion& versions) {
  // When the table is empty, versions keeps the caller's values.
  return store_.ReadUserRows("OrvaneSqlite::GetUserLoginVersion",
                             "select personalVersion,friendVersion,teamVersion  from ov_login_version;",
                             [&](const CppSQLite3Query& row) {  // the last row wins
                               versions.personalVersion = row.getIntField("personalVersion");
                               versions.friendVersion = row.getIntField("friendVersion");
                               versions.teamVersion = row.getIntField("teamVersion");
                             });
}
