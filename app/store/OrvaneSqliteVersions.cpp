// The list versions in the user database, so that the next login asks the servers only
// for the lists that changed.
#include <map>
#include <utility>

#include "app/store/OrvaneSqlite.h"

namespace {

// Groups and discussions keep the same three columns: an id and two versions, bound and
// read by position in that order (the inserts name ?1..?3, the selects list them so).
template <class Record>
struct IdAndVersions {
  // Points at the record's id field. It is bound at position 1 and read from column 0.
  std::int64_t Record::*id;
  // The info version: position 2 on insert, column 1 on read.
  std::int32_t Record::*info;
  // The member version: position 3 on insert, column 2 on read.
  std::int32_t Record::*member;
};

// Both helpers below capture this table by reference. It lives at namespace scope, so it outlives
// the lambdas they return.
constexpr IdAndVersions<GroupVersion> kGroupColumns = {
    &GroupVersion::group_id,
    &GroupVersion::groupInfoVersion,
    &GroupVersion::groupMemberVersion,
};

constexpr IdAndVersions<DiscussVersion> kDiscussColumns = {
    &DiscussVersion::discuss_id,
    &DiscussVersion::discussInfoVersion,
    &DiscussVersion::discussMemberVersion,
};

// Returns a callback for ReplaceUserTable that binds one map entry. It reads from the record
// (entry.second), not the key, so the record's own id is what gets stored.
template <class Record>
auto BindIdAndVersions(const IdAndVersions<Record>& c) {
  return [&c](CppSQLite3Statement& insert, const std::pair<const std::int64_t, Record>& entry) {
    insert.bindInt64ByIndex(1, entry.second.*c.id);
    insert.bindIntByIndex(2, entry.second.*c.info);
    insert.bindIntByIndex(3, entry.second.*c.member);
  };
}

// The returned callback holds a reference to out, so it must run while the caller's map is alive.
// It adds to the map without clearing it.
template <class Record>
auto ReadIdAndVersions(const IdAndVersions<Record>& c, std::map<std::int64_t, Record>& out) {
  return [&c, &out](const CppSQLite3Query& row) {
    Record record;
    record.*c.id = row.getInt64FieldByIndex(0);
    record.*c.info = row.getIntFieldByIndex(1);
    record.*c.member = row.getIntFieldByIndex(2);
    // Rows come back in the order they were written, the map's own: the hint makes each
    // insert constant time. An id already held keeps its entry.
    out.emplace_hint(out.end(), record.*c.id, record);
  };
}

}  // namespace

int OrvaneSqlite::SetUserLoginVersion(const UserLoginVersion& versions) {
  // A one-element array lets ReplaceUserTable treat the single value like a list, so the table is
  // left with this one row.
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
  // When the table has no row, versions keeps the values the caller passed in.
  return ReadUserRows("OrvaneSqlite::GetUserLoginVersion",
                      "select personalVersion,friendVersion,teamVersion  from ov_login_version;",
                      [&](const CppSQLite3Query& row) {  // the last row wins
                        versions.personalVersion = row.getIntField("personalVersion");
                        versions.friendVersion = row.getIntField("friendVersion");
                        versions.teamVersion = row.getIntField("teamVersion");
                      });
}

int OrvaneSqlite::SetGroupVersion(const GroupVersionMap& groups) {
  // Empties ov_group_version and writes one row for each map entry, bound by position through
  // kGroupColumns.
  return ReplaceUserTable("OrvaneSqlite::SetGroupVersion", "delete from ov_group_version;",
                          "insert into ov_group_version(group_id,groupInfoVersion,groupMemberVersion) "
                          "values(?1,?2,?3);",
                          groups, BindIdAndVersions(kGroupColumns));
}

int OrvaneSqlite::GetGroupVersion(GroupVersionMap& groups) {
  // Fills the caller's map through kGroupColumns. Entries already present stay.
  return ReadUserRows("OrvaneSqlite::GetGroupVersion",
                      "select group_id,groupInfoVersion,groupMemberVersion from ov_group_version;",
                      ReadIdAndVersions(kGroupColumns, groups));
}

int OrvaneSqlite::SetDiscussVersion(const DiscussVersionMap& discussions) {
  // Same as SetGroupVersion, but for discussions through kDiscussColumns.
  return ReplaceUserTable("OrvaneSqlite::SetDiscussVersion", "delete from ov_discuss_version;",
                          "insert into ov_discuss_version(discuss_id,discussInfoVersion,discussMemberVersion) "
                          "values(?1,?2,?3);",
                          discussions, BindIdAndVersions(kDiscussColumns));
}

int OrvaneSqlite::GetDiscussVersion(DiscussVersionMap& discussions) {
  // Same as GetGroupVersion, for the discussion table.
  return ReadUserRows("OrvaneSqlite::GetDiscussVersion",
                      "select discuss_id,discussInfoVersion,discussMemberVersion from ov_discuss_version;",
                      ReadIdAndVersions(kDiscussColumns, discussions));
}

int OrvaneSqlite::SetEnterpriseVersion(const EnterpriseVersion& version) {
  // Wrapped as a one-element list, as in SetUserLoginVersion, so the table keeps only this row.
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
  // Goes straight to user_db_ under lock_ instead of ReadUserRows, so that an empty table can set
  // every field instead of leaving it untouched.
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    CppSQLite3Query query = user_db_.execQuery(
        "select company_id,enterpriseVersion,departmentversion, enterprisememberVersion from ov_enterprise_version;");
    // The first row only; an empty table gives zeros.
    version.company_id = query.eof() ? 0 : query.getInt64Field("company_id");
    // eof is checked again for each field. An empty table gives {company_id 0, 0, 0, 0}.
    version.enterpriseVersion = query.eof() ? 0 : query.getIntField("enterpriseVersion");
    version.departmentversion = query.eof() ? 0 : query.getIntField("departmentversion");
    version.enterprisememberVersion = query.eof() ? 0 : query.getIntField("enterprisememberVersion");
    // Releases the statement before the lock guard goes out of scope.
    query.finalize();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    // Fields assigned before the exception keep their new values. The caller learns of the failure
    // only from the 0 result.
    WriteStoreErrorLine("OrvaneSqlite::GetEnterpriseVersion", e);
    return 0;
  }
}
