/*
 * Maps the user's company, its departments and its members between their fixed-layout records and
 * the user database through column tables, so shared helpers do the SQL. Each table entry gives a
 * column's name, kind, byte offset in the record and width. The same table builds the select,
 * reads each row back into the record's bytes and, through ReplaceRecordTable or ReplaceRecordRow,
 * writes the rows. The whole-list setters replace a table's rows, and the single-company insert
 * replaces one row of the list table keyed by company id. The version row is bound by hand.
 */
#include "app/store/OrvaneEnterpriseStore.h"

#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/record_tables.h"
#include "app/store/sql_steps.h"

namespace {

using E = EnterpriseInfoRecord;
using Dept = EnterpriseDeptRecord;
using Member = EnterpriseMemberRecord;

// The manager columns have no offsets of their own. manager_2 to manager_4 sit in 8-byte steps
// after manager_1, so manager_3 takes the 8 bytes starting 16 bytes past kManager1, and the record
// must hold four ids in a row there.
constexpr RecordColumn kCompanyColumns[] = {
    {"company_id", ColumnKind::Int64, E::kCompanyId, 8},
    {"create_user_id", ColumnKind::Int64, E::kCreateUserId, 8},
    {"create_time", ColumnKind::Int64, E::kCreateTime, 8},
    {"company_name", ColumnKind::Text, E::kCompanyName, E::kCompanyNameWidth},
    {"company_tel", ColumnKind::Text, E::kCompanyTel, E::kCompanyTelWidth},
    {"company_fax", ColumnKind::Text, E::kCompanyFax, E::kCompanyFaxWidth},
    {"company_address", ColumnKind::Text, E::kCompanyAddress, E::kCompanyAddressWidth},
    {"company_description", ColumnKind::Text, E::kCompanyDescription, E::kCompanyDescriptionWidth},
    {"company_industry", ColumnKind::Int32, E::kCompanyIndustry, 4},
    {"company_url", ColumnKind::Text, E::kCompanyUrl, E::kCompanyUrlWidth},
    {"company_logo", ColumnKind::Text, E::kCompanyLogo, E::kCompanyLogoWidth},
    {"app_flag", ColumnKind::Text, E::kAppFlag, E::kAppFlagWidth},
    {"hall_dept_id", ColumnKind::Int64, E::kHallDeptId, 8},
    {"top_dept_id", ColumnKind::Int64, E::kTopDeptId, 8},
    {"modify_info", ColumnKind::Text, E::kModifyInfo, E::kModifyInfoWidth},
    {"manager_1", ColumnKind::Int64, E::kManager1, 8},
    {"manager_2", ColumnKind::Int64, E::kManager1 + 8, 8},
    {"manager_3", ColumnKind::Int64, E::kManager1 + 16, 8},
    {"manager_4", ColumnKind::Int64, E::kManager1 + 24, 8},
};

// A department uses the same scheme: dept_manager_2 is the 8 bytes right after dept_manager_1.
constexpr RecordColumn kDeptColumns[] = {
    {"company_id", ColumnKind::Int64, Dept::kCompanyId, 8},
    {"dept_id", ColumnKind::Int64, Dept::kDeptId, 8},
    {"create_time", ColumnKind::Int64, Dept::kCreateTime, 8},
    {"create_user_id", ColumnKind::Int64, Dept::kCreateUserId, 8},
    {"parent_dept_id", ColumnKind::Int64, Dept::kParentDeptId, 8},
    {"dept_name", ColumnKind::Text, Dept::kDeptName, Dept::kDeptNameWidth},
    {"dept_tel", ColumnKind::Text, Dept::kDeptTel, Dept::kDeptTelWidth},
    {"announcement", ColumnKind::Text, Dept::kAnnouncement, Dept::kAnnouncementWidth},
    {"sequency", ColumnKind::Int32, Dept::kSequency, 4},
    {"level", ColumnKind::Int32, Dept::kLevel, 4},
    {"dept_manager_1", ColumnKind::Int64, Dept::kDeptManager1, 8},
    {"dept_manager_2", ColumnKind::Int64, Dept::kDeptManager1 + 8, 8},
};

// A member row carries no manager columns; its four texts are bounded by the record's own widths.
constexpr RecordColumn kMemberColumns[] = {
    {"company_id", ColumnKind::Int64, Member::kCompanyId, 8},
    {"dept_id", ColumnKind::Int64, Member::kDeptId, 8},
    {"user_id", ColumnKind::Int64, Member::kUserId, 8},
    {"join_time", ColumnKind::Int64, Member::kJoinTime, 8},
    {"user_post", ColumnKind::Text, Member::kUserPost, Member::kUserPostWidth},
    {"user_mail", ColumnKind::Text, Member::kUserMail, Member::kUserMailWidth},
    {"note_name", ColumnKind::Text, Member::kNoteName, Member::kNoteNameWidth},
    {"user_mobile", ColumnKind::Text, Member::kUserMobile, Member::kUserMobileWidth},
};

constexpr const char* kCompanyTable = "ov_enterprise_info";          // the user's own company
constexpr const char* kOneCompanyTable = "ov_enterprise_list_info";  // any company, a row as it arrives
constexpr const char* kDeptTable = "ov_enterprise_dept_info";
constexpr const char* kMemberTable = "ov_enterprise_members_info";

}  // namespace

// The overridden hook discards the result; callers who need it use InsertEnterpriseRecord.
void OrvaneEnterpriseStore::InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& record) {
  InsertEnterpriseRecord(record);
}

// Writes into the list table, not the user's own company table, replacing the row whose company_id
// matches, so a company that arrives twice keeps one row.
int OrvaneEnterpriseStore::InsertEnterpriseRecord(const EnterpriseInfoRecord& company) {
  return ReplaceRecordRow(store_, "OrvaneSqlite::InsertEnterpriseBasicInfo", kOneCompanyTable, "company_id",
                          static_cast<std::int64_t>(company.company_id()), kCompanyColumns, company.bytes());
}

int OrvaneEnterpriseStore::SetEnterpriseInfo(const EnterpriseInfoRecord& company) {
  // Wraps the company in a one-element array so the whole-table helper replaces the table's rows
  // with this single one.
  const EnterpriseInfoRecord rows[] = {company};
  return ReplaceRecordTable(store_, "OrvaneSqlite::SetEnterpriseInfo", kCompanyTable, kCompanyColumns, rows);
}

int OrvaneEnterpriseStore::GetEnterpriseInfo(EnterpriseInfoRecord& company) {
  const std::string select = SelectText(kCompanyTable, kCompanyColumns, ";");
  return store_.ReadUserRows("OrvaneSqlite::GetEnterpriseInfo", select.c_str(), [&](const CppSQLite3Query& row) {
    ReadRecordColumns(row, kCompanyColumns, company.mutable_bytes());  // the last row stands
  });
}

// Replaces the department table with these rows, taking every column from the record's own bytes.
int OrvaneEnterpriseStore::SetEnterpriseDeptInfo(const std::vector<EnterpriseDeptRecord>& depts) {
  return ReplaceRecordTable(store_, "OrvaneSqlite::SetEnterpriseDeptInfo", kDeptTable, kDeptColumns, depts);
}

// Appends each department to the caller's vector without clearing it first.
int OrvaneEnterpriseStore::GetEnterpriseDeptInfo(std::vector<EnterpriseDeptRecord>& depts) {
  return ReadRecordRows<EnterpriseDeptRecord>(store_, "OrvaneSqlite::GetEnterpriseDeptInfo",
                                              SelectText(kDeptTable, kDeptColumns, ";"), kDeptColumns,
                                              [&](const EnterpriseDeptRecord& dept) { depts.push_back(dept); });
}

int OrvaneEnterpriseStore::SetEnterpriseMembersInfo(const std::vector<EnterpriseMemberRecord>& members) {
  return ReplaceRecordTable(store_, "OrvaneSqlite::SetEnterpriseMembersInfo", kMemberTable, kMemberColumns, members);
}

// Appends the members in table order to the caller's vector, as the department reader does.
int OrvaneEnterpriseStore::GetEnterpriseMembersInfo(std::vector<EnterpriseMemberRecord>& members) {
  return ReadRecordRows<EnterpriseMemberRecord>(
      store_, "OrvaneSqlite::GetEnterpriseMembersInfo", SelectText(kMemberTable, kMemberColumns, ";"), kMemberColumns,
      [&](const EnterpriseMemberRecord& member) { members.push_back(member); });
}

int OrvaneEnterpriseStore::SetEnterpriseVersion(const EnterpriseVersion& version) {
  const EnterpriseVersion rows[] = {version};
  // Deletes the version row and inserts this one, so the table holds only the version written
  // last; the one-element array feeds the helper's row loop.
  return store_.ReplaceUserTable(
      "OrvaneSqlite::SetEnterpriseVersion", "delete from ov_enterprise_version;",
      "insert into ov_enterprise_version(company_id,enterpriseVersion,departmentversion,enterprisememberVersion) "
      "values($company_id,$enterpriseVersion,$departmentversion,$enterprisememberVersion);",
      rows, [](CppSQLite3Statement& insert, const EnterpriseVersion& v) {
        insert.bindInt64("$company_id", v.company_id);
        // The three versions go in with bindInt, and GetEnterpriseVersion reads them back with
        // getIntField.
        insert.bindInt("$enterpriseVersion", v.enterpriseVersion);
        insert.bindInt("$departmentversion", v.departmentversion);
        insert.bindInt("$enterprisememberVersion", v.enterprisememberVersion);
      });
}

int OrvaneEnterpriseStore::GetEnterpriseVersion(EnterpriseVersion& version) {
  return store_.OnUserDb("OrvaneSqlite::GetEnterpriseVersion", [&](CppSQLite3DB& db) {
    CppSQLite3Query query = db.execQuery(
        "select company_id,enterpriseVersion,departmentversion, enterprisememberVersion from ov_enterprise_version;");
    // The first row only; an empty table gives zeros.
    version.company_id = query.eof() ? 0 : query.getInt64Field("company_id");
    version.enterpriseVersion = query.eof() ? 0 : query.getIntField("enterpriseVersion");
    version.departmentversion = query.eof() ? 0 : query.getIntField("departmentversion");
    version.enterprisememberVersion = query.eof() ? 0 : query.getIntField("enterprisememberVersion");
    // Releases the query inside the callback, while the database it reads is still in use.
    query.finalize();
  });
}
