// Names of the small codes in profiles and company records, from the shipped,
// read-only common.db. Each call opens the file for itself, under the store lock.
#include <string>

#include "app/services/user_records.h"
#include "app/store/OrvaneSqlite.h"

// Opens a fresh read-only connection for each lookup under the store lock, so a lookup waits for
// any user-database work in progress. When no row matches, it returns 1 and read never runs,
// leaving the caller's output as it was.
template <class Read>
int OrvaneSqlite::ReadCommonDb(const char* log_name, const std::string& sql, Read read) {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    CppSQLite3DB db;
    db.openReadOnly(GetCommonDbPath().c_str());  // a missing file is a failure, never made anew
    ForEachRow(db, sql.c_str(), read);  // several rows: the last one stands
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine(log_name, e);
    return 0;
  }
}

namespace {

// Builds the lookup text from the arguments. For code 12 it gives "select co_name from
// ov_company_trade where co_id=12;". The code goes in as a formatted integer, so only digits and a
// sign reach the SQL.
std::string Select(const char* column, const char* table, const char* key, std::int32_t code) {
  return std::string("select ") + column + " from " + table + " where " + key + "=" + std::to_string(code) + ";";
}

}  // namespace

// name changes only when a row matches; a null field yields an empty string before the cut.
int OrvaneSqlite::LookUpName(const char* log_name, const char* column, const char* table, const char* key,
                             std::int32_t code, std::string& name, std::size_t max_bytes) {
  return ReadCommonDb(log_name, Select(column, table, key, code), [&](const CppSQLite3Query& row) {
    name = CutUtf8(row.getStringField(column, ""), max_bytes);  // never past the caller's room
  });
}

int OrvaneSqlite::GetIndustryNameByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetIndustryNameByID", "co_name", "ov_company_trade", "co_id", code, name,
                    max_bytes);
}

int OrvaneSqlite::GetEducateByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetEducateByID", "ee_name", "ov_education", "ee_id", code, name, max_bytes);
}

int OrvaneSqlite::GetHobbyByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetHobbyByID", "eh_name", "ov_hobby", "eh_id", code, name, max_bytes);
}

// Position names are looked up in the city table by ci_id.
int OrvaneSqlite::GetPositionByID(std::int32_t code, std::string& name, std::size_t max_bytes) {
  return LookUpName("OrvaneSqlite::GetPositionByID", "ci_name", "ov_city", "ci_id", code, name, max_bytes);
}

// Sets parent from ci_fid of the matching row, 0 when that field is null. With no matching row,
// parent is left as it was.
int OrvaneSqlite::GetPositionFidByID(std::int32_t code, std::int32_t& parent) {
  return ReadCommonDb("OrvaneSqlite::GetPositionFidByID", Select("ci_fid", "ov_city", "ci_id", code),
                      [&](const CppSQLite3Query& row) { parent = row.getIntField("ci_fid", 0); });
}

// Copies every column of every row of the industry table into the caller's table. On failure, the
// caller's table is not assigned.
int OrvaneSqlite::GetIndustryList(CppSQLite3Table& table) {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    CppSQLite3DB db;
    db.openReadOnly(GetCommonDbPath().c_str());
    table = db.getTable("select * from ov_company_trade;");  // outlives the connection
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::GetIndustryList", e);
    return 0;
  }
}
