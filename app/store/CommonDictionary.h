// Names of the small codes in profiles and company records, from the shipped, read-only
// common.db. A code the table lacks is no failure: the out value is left as the caller
// set it. Names are cut to max_bytes on a character boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/store/CppSQLite3Table.h"

class OrvaneSqlite;

// Any thread: each call opens the file for itself, under the store lock.
class CommonDictionary {
 public:
  explicit CommonDictionary(OrvaneSqlite& store) : store_(store) {}

  int GetIndustryNameByID(std::int32_t code, std::string& name, std::size_t max_bytes);
  int GetIndustryList(CppSQLite3Table& table);
  int GetEducateByID(std::int32_t code, std::string& name, std::size_t max_bytes);
  int GetHobbyByID(std::int32_t code, std::string& name, std::size_t max_bytes);
  int GetPositionFidByID(std::int32_t code, std::int32_t& parent);  // 0 for a NULL parent
  int GetPositionByID(std::int32_t code, std::string& name, std::size_t max_bytes);

 private:
  template <class Read>
  int ReadRows(const char* log_name, const std::string& sql, Read read);
  int LookUpName(const char* log_name, const char* column, const char* table, const char* key, std::int32_t code,
                 std::string& name, std::size_t max_bytes);

  OrvaneSqlite& store_;  // borrowed: the store outlives its users
};
