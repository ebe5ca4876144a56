// The enterprise service's view of the user's company in the user database: the
// company (and every company whose information arrived), its departments and members.
#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/record_columns.h"
#include "app/store/sql_steps.h"

namespace {

using E = EnterpriseInfoRecord;
using Dept = EnterpriseDeptRecord;
using Member = EnterpriseMemberRecord;

// The four manager columns sit in consecutive 8-byte slots starting at kManager1. manager_2 is at
// kManager1+8, manager_3 at +16 and manager_4 at +24.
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

// The two department managers occupy adjacent 8-byte slots from kDeptManager1, the second at
// kDeptManager1+8.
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

// Fixed-width text fields use the record's own widths, so a read never writes past a field into
// the next one.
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

// Shared by CompanyInsert and GetEnterpriseInfo's select, so both name the same 19 columns in the
// same order as kCompanyColumns.
constexpr const char* kCompanyList =
    "company_id,create_user_id,create_time,company_name,company_tel,company_fax,company_address,"
    "company_description,company_industry,company_url,company_logo,app_flag,hall_dept_id,top_dept_id,modify_info,"
    "manager_1,manager_2,manager_3,manager_4";

// Serves both company tables: the user's own company and the list of companies whose information
// has arrived.
std::string CompanyInsert(const char* table) {
  return std::string("insert into ") + table + "(" + kCompanyList +
         ") values($company_id,$create_user_id,$create_time,$company_name,$company_tel,$company_fax,"
         "$company_address,$company_description,$company_industry,$company_url,$company_logo,$app_flag,"
         "$hall_dept_id,$top_dept_id,$modify_info,$manager_1,$manager_2,$manager_3,$manager_4);";
}

// Makes the bind step ReplaceUserTable needs from a column table. It captures the array by
// reference, which holds because each table is a namespace-scope constant. Record is given
// explicitly because nothing in the arguments names it.
template <class Record, std::size_t N>
auto BindAll(const RecordColumn (&columns)[N]) {
  return [&columns](CppSQLite3Statement& insert, const Record& record) {
    BindRecordColumns(insert, columns, record.bytes());
  };
}

}  // namespace

// Replaces one company's row by company_id inside a single transaction. Writing the same company
// again updates it rather than adding a duplicate, and a failure keeps the old row.
int OrvaneSqlite::InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& company) {
  const std::string insert_text = CompanyInsert("ov_enterprise_list_info");
  return WriteUserDb("OrvaneSqlite::InsertEnterpriseBasicInfo", [&](CppSQLite3DB& db) {
    ExecWithId(db, "delete from ov_enterprise_list_info where company_id=$company_id;", "$company_id",
               static_cast<std::int64_t>(company.company_id()));
    CppSQLite3Statement insert = db.compileStatement(insert_text.c_str());
    BindRecordColumns(insert, kCompanyColumns, company.bytes());
    insert.execUpdate();
  });
}

// A one-element array lets ReplaceUserTable leave the table holding exactly this one company.
int OrvaneSqlite::SetEnterpriseInfo(const EnterpriseInfoRecord& company) {
  const EnterpriseInfoRecord rows[] = {company};
  const std::string insert = CompanyInsert("ov_enterprise_info");
  return ReplaceUserTable("OrvaneSqlite::SetEnterpriseInfo", "delete from ov_enterprise_info;", insert.c_str(),
                          rows, BindAll<EnterpriseInfoRecord>(kCompanyColumns));
}

// Each row read overwrites company. With no row, company is left unchanged and 1 is still
// returned.
int OrvaneSqlite::GetEnterpriseInfo(EnterpriseInfoRecord& company) {
  const std::string select = std::string("select ") + kCompanyList + " from ov_enterprise_info;";
  return ReadUserRows("OrvaneSqlite::GetEnterpriseInfo", select.c_str(), [&](const CppSQLite3Query& row) {
    ReadRecordColumns(row, kCompanyColumns, company.mutable_bytes());  // the last row stands
  });
}

// Replaces every department at once, in the vector's order; an empty vector clears the table.
int OrvaneSqlite::SetEnterpriseDeptInfo(const std::vector<EnterpriseDeptRecord>& depts) {
  return ReplaceUserTable(
      "OrvaneSqlite::SetEnterpriseDeptInfo", "delete from ov_enterprise_dept_info;",
      "insert into ov_enterprise_dept_info(company_id,dept_id,create_time,create_user_id,parent_dept_id,dept_name,"
      "dept_tel,announcement,sequency,level,dept_manager_1,dept_manager_2)values($company_id,$dept_id,$create_time,"
      "$create_user_id,$parent_dept_id,$dept_name,$dept_tel,$announcement,$sequency,$level,$dept_manager_1,"
      "$dept_manager_2);",
      depts, BindAll<EnterpriseDeptRecord>(kDeptColumns));
}

// Appends to the caller's vector without clearing it first.
int OrvaneSqlite::GetEnterpriseDeptInfo(std::vector<EnterpriseDeptRecord>& depts) {
  return ReadUserRows("OrvaneSqlite::GetEnterpriseDeptInfo",
                      "select company_id,dept_id,create_user_id,create_time,parent_dept_id,dept_name,dept_tel,"
                      "sequency,level,announcement,dept_manager_1,dept_manager_2 from ov_enterprise_dept_info;",
                      [&](const CppSQLite3Query& row) {
                        EnterpriseDeptRecord dept;
                        ReadRecordColumns(row, kDeptColumns, dept.mutable_bytes());
                        depts.push_back(dept);
                      });
}

// Replaces every member at once, in the vector's order, inside one transaction.
int OrvaneSqlite::SetEnterpriseMembersInfo(const std::vector<EnterpriseMemberRecord>& members) {
  return ReplaceUserTable("OrvaneSqlite::SetEnterpriseMembersInfo", "delete from ov_enterprise_members_info;",
                          "insert into ov_enterprise_members_info(company_id,dept_id,user_id,join_time,user_post,"
                          "user_mail,note_name,user_mobile) values($company_id,$dept_id,$user_id,$join_time,"
                          "$user_post,$user_mail,$note_name,$user_mobile);",
                          members, BindAll<EnterpriseMemberRecord>(kMemberColumns));
}

// Appends to the caller's vector; an empty table leaves it as it was.
int OrvaneSqlite::GetEnterpriseMembersInfo(std::vector<EnterpriseMemberRecord>& members) {
  return ReadUserRows("OrvaneSqlite::GetEnterpriseMembersInfo",
                      "select company_id,dept_id,user_id,join_time,user_post,user_mail,note_name,user_mobile "
                      "from ov_enterprise_members_info;",
                      [&](const CppSQLite3Query& row) {
                        EnterpriseMemberRecord member;
                        ReadRecordColumns(row, kMemberColumns, member.mutable_bytes());
                        members.push_back(member);
                      });
}
