/*
 * Builds each exception's text once, in the constructor, into a malloc'd buffer the object owns:
 * codeName gives the code's name and Formatted assembles "<name>[<code>]: <message>". Copies
 * duplicate that buffer and moves take it over, so each buffer is freed by exactly one destructor.
 */
#include "app/store/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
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

// printf into a buffer of its own (null when it cannot be had): the text of a failure to
// load SQLite cannot come from SQLite's allocator.
template <class... Args>
char* Formatted(const char* format, Args... args) {
  // The first pass, with no buffer, only measures: for code 1 and "no such table: t" it returns
  // 33, and 34 bytes are allocated to hold the terminator.
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length < 0) return nullptr;
  auto* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (text != nullptr) std::snprintf(text, static_cast<std::size_t>(length) + 1, format, args...);
  return text;
}

}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, const char* message, bool free_message)
    : code_(code), message_(Formatted("%s[%d]: %s", codeName(code), code, message != nullptr ? message : "")) {
  // The message is freed only after Formatted has copied it into message_.
  if (free_message && message != nullptr) sqlite3_free(const_cast<char*>(message));
}

CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : std::exception(other), code_(other.code_), message_(other.message_ != nullptr ? Formatted("%s", other.message_) : nullptr) {}

// The source is left with a null text, so its destructor frees nothing and its errorMessage()
// gives "".
CppSQLite3Exception::CppSQLite3Exception(CppSQLite3Exception&& other) noexcept
    : std::exception(other), code_(other.code_), message_(std::exchange(other.message_, nullptr)) {}

CppSQLite3Exception::~CppSQLite3Exception() { std::free(message_); }

const char* CppSQLite3Exception::codeName(int code) {
  // Codes 0 to 25 index the table directly; anything else, such as the extended code 266, falls to
  // the switch.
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
