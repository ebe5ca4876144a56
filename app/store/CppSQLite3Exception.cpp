#include "app/store/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <iterator>
#include <utility>

namespace {

// Index = result code: SQLite's primary codes 0 to 25, in its own order.
constexpr const char* kPrimaryCodeNames[] = {
    "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
    "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
    "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
    "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
    "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
    "SQLITE_RANGE",
};

}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, const char* message, bool free_message)
    : code_(code),
      message_(sqlite3_mprintf("%s[%d]: %s", codeName(code), code, message != nullptr ? message : "")) {
  if (free_message && message != nullptr) sqlite3_free(const_cast<char*>(message));
}

CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : std::exception(other),
      code_(other.code_),
      message_(other.message_ != nullptr ? sqlite3_mprintf("%s", other.message_) : nullptr) {}

CppSQLite3Exception::CppSQLite3Exception(CppSQLite3Exception&& other) noexcept
    : std::exception(other), code_(other.code_), message_(std::exchange(other.message_, nullptr)) {}

CppSQLite3Exception::~CppSQLite3Exception() { sqlite3_free(message_); }

const char* CppSQLite3Exception::codeName(int code) {
  if (code >= 0 && code < static_cast<int>(std::size(kPrimaryCodeNames))) return kPrimaryCodeNames[code];
  switch (code) {
    case SQLITE_ROW:
      return "SQLITE_ROW";
    case SQLITE_DONE:
      return "SQLITE_DONE";
    case CPPSQLITE_ERROR:
      return "CPPSQLITE_ERROR";
    default:
      return "UNKNOWN_ERROR";
  }
}
