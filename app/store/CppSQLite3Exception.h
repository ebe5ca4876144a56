// The one exception every failure of the SQLite access classes raises: a result code and
// a message already formatted as "<code name>[<code>]: <text>".
#pragma once

#include <exception>

// The access classes' own result code, for failures they detect themselves.
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::exception {
 public:
  // free_message: the text came from SQLite's allocator and is freed once formatted.
  CppSQLite3Exception(int code, const char* message, bool free_message = false);
  CppSQLite3Exception(const CppSQLite3Exception& other);
  CppSQLite3Exception(CppSQLite3Exception&& other) noexcept;
  CppSQLite3Exception& operator=(const CppSQLite3Exception&) = delete;
  CppSQLite3Exception& operator=(CppSQLite3Exception&&) = delete;
  ~CppSQLite3Exception() override;

  int errorCode() const { return code_; }
  // Never null: an allocation failure while formatting leaves an empty text.
  const char* errorMessage() const { return message_ != nullptr ? message_ : ""; }
  const char* what() const noexcept override { return errorMessage(); }

  // SQLite's published name of a result code, or "CPPSQLITE_ERROR" / "UNKNOWN_ERROR".
  static const char* codeName(int code);

 private:
  int code_;
  char* message_;  // from malloc, owned; null only after a failed allocation or a move
};
