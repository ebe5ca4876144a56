// The list versions in the user database, so that the next login asks the servers only
// for the lists that changed.
#include <map>
#include <utility>

#include "app/store/OrvaneSqlite.h"

namespace {

// Groups and discussions keep the same three columns: an id and two versions. Each
// parameter is its column's name behind a '$'.
template <class Record>
struct IdAndVersions {
  const char* params[3];  // id, information version, member version
  std::int64_t Record::*id;
  std::int32_t Record::*info;
  std::int32_t Record::*member;
};

constexpr IdAndVersions<GroupVersion> kGroupColumns = {
    {"$group_id", "$groupInfoVersion", "$groupMemberVersion"},
    &GroupVersion::group_id,
    &GroupVersion::groupInfoVersion,
    &GroupVersion::groupMemberVersion,
};

constexpr IdAndVersions<DiscussVersion> kDiscussColumns = {
    {"$discuss_id", "$discussInfoVersion", "$discussMemberVersion"},
    &DiscussVersion::discuss_id,
    &DiscussVersion::discussInfoVersion,
    &DiscussVersion::discussMemberVersion,
};

template <class Record>
auto BindIdAndVersions(const IdAndVersions<Record>& c) {
  return [&c](CppSQLite3Statement& insert, const std::pair<const std::int64_t, Record>& entry) {
    insert.bindInt64(c.params[0], entry.second.*c.id);
    insert.bindInt(c.params[1], entry.second.*c.info);
    insert.bindInt(c.params[2], entry.second.*c.member);
  };
}

template <class Record>
auto ReadIdAndVersions(const IdAndVersions<Record>& c, std::map<std::int64_t, Record>& out) {
  return [&c, &out](const CppSQLite3Query& row) {
    Record record;
    record.*c.id = row.getInt64Field(c.params[0] + 1);  // the column: the name without its '$'
    record.*c.info = row.getIntField(c.params[1] + 1);
    record.*c.member = row.getIntField(c.params[2] + 1);
    out.emplace(record.*c.id, record);  // an id already held keeps its entry
  };
}

}  // namespace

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
  return ReplaceUserTable("OrvaneSqlite::SetGroupVersion", "delete from ov_group_version;",
                          "insert into ov_group_version(group_id,groupInfoVersion,groupMemberVersion) "
                          "values($group_id,$groupInfoVersion,$groupMemberVersion);",
                          groups, BindIdAndVersions(kGroupColumns));
}

int OrvaneSqlite::GetGroupVersion(GroupVersionMap& groups) {
  return ReadUserRows("OrvaneSqlite::GetGroupVersion",
                      "select group_id,groupInfoVersion,groupMemberVersion from ov_group_version;",
                      ReadIdAndVersions(kGroupColumns, groups));
}

int OrvaneSqlite::SetDiscussVersion(const DiscussVersionMap& discussions) {
  return ReplaceUserTable("OrvaneSqlite::SetDiscussVersion", "delete from ov_discuss_version;",
                          "insert into ov_discuss_version(discuss_id,discussInfoVersion,discussMemberVersion) "
                          "values($discuss_id,$discussInfoVersion,$discussMemberVersion);",
                          discussions, BindIdAndVersions(kDiscussColumns));
}

int OrvaneSqlite::GetDiscussVersion(DiscussVersionMap& discussions) {
  return ReadUserRows("OrvaneSqlite::GetDiscussVersion",
                      "select discuss_id,discussInfoVersion,discussMemberVersion from ov_discuss_version;",
                      ReadIdAndVersions(kDiscussColumns, discussions));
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
