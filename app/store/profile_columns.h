// The 27 profile columns of ov_my_basic_information and ov_user_basic_information and
// where each lives in a profile record's body.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/store/record_columns.h"

// Every profile field except residence, which is no field of the record: the writers
// bind it from position or leave it NULL.
std::span<const RecordColumn> ProfileFieldColumns();
// "insert into <table>(<27 names>) values($<27 names>);"
std::string ProfileInsertText(const char* table);
// "select <27 names> from <table>" followed by `tail` (";" or a where clause).
std::string ProfileSelectText(const char* table, const std::string& tail);

class UserInfoRecord;

// One field of a profile by its column name (a name that is no field gives 0 or "").
std::int64_t ProfileNumber(const UserInfoRecord& record, const char* name);  // 32-bit fields sign-extended
std::string ProfileText(const UserInfoRecord& record, const char* name);     // bounded by its width
