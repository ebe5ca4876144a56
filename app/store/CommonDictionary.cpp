/*
 * Turns a code into its name by formatting a one-row select, running it through the store's
 * OnCommonDb under a log name and copying the wanted column out of each row. ReadRows is the
 * single path to the file for these lookups, while GetIndustryList calls OnCommonDb itself to copy
 * a whole table.
 */
#include "app/store/CommonDictionary.h"

#include "app/services/user_records.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/sql_steps.h"

template <class Read>
int CommonDictionary::ReadRows(const char* log_name, const std::string& sql, Read read) {
  return store_.OnCommonDb(log_name, [&](CppSQLite3DB& db) {
    ForEachRow(db, sql.c_str(), read);  // several rows: the last one stands
  });
}

namespace {

// Only an integer is formatted in, so the text holds digits and at most a sign: Select("ee_name",
// "ov_education", "ee_id", 3) gives "select ee_name from ov_education where ee_id=3;".
std::string Select(const char* column, const char* table, const char* key, std::int32_t code) {
  return std::string("select ") + column + " from " + table + " where " + key + "=" + std::to_string(code) + ";";
}

}  // namespace

int CommonDictionary::LookUpName(const char* log_name, const char* column, const char* table, const char* key,
                                 std::int32_t code, std::string& name, std::size_t max_bytes) {
  // No row leaves name untouched, but a row whose column is NULL sets it to "", the null value
  // passed here.
  return ReadRows(log_name, Select(column, table, key, code), [&](const CppSQLite3Query& row) {
    name = CutUtf8(row.getStringField(column, ""), max_bytes);  // never past the caller's room
  });
}

int CommonDictionary::GetIndustryNameByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetIndustryNameByID", "co_name", "ov_company_trade", "co_id", code, name, max_bytes);
}

int CommonDictionary::GetEducateByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetEducateByID", "ee_name", "ov_education", "ee_id", code, name, max_bytes);
}

int CommonDictionary::GetHobbyByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetHobbyByID", "eh_name", "ov_hobby", "eh_id", code, name, max_bytes);
}

int CommonDictionary::GetPositionByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetPositionByID", "ci_name", "ov_city", "ci_id", code, name, max_bytes);
}

// A NULL ci_fid reads as 0, the default getIntField is given.
int CommonDictionary::GetPositionFidByID(std::int32_t code, std::int32_t& parent) {
  return ReadRows("OrvaneSqlite::GetPositionFidByID", Select("ci_fid", "ov_city", "ci_id", code),
                  [&](const CppSQLite3Query& row) { parent = row.getIntField("ci_fid", 0); });
}

int CommonDictionary::GetIndustryList(CppSQLite3Table& table) {
  return store_.OnCommonDb("OrvaneSqlite::GetIndustryList", [&](CppSQLite3DB& db) {
    table = db.getTable("select * from ov_company_trade;");  // outlives the connection
  });
}
