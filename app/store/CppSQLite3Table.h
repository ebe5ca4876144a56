// A whole select result held in memory: the column names, then every value as text.
#pragma once

#include <memory>

class CppSQLite3Table {
 public:
  CppSQLite3Table() = default;
  // Takes the array from sqlite3_get_table; rows does not count the header row.
  CppSQLite3Table(char** results, int rows, int cols);
  CppSQLite3Table(CppSQLite3Table&&) noexcept = default;
  CppSQLite3Table& operator=(CppSQLite3Table&&) noexcept = default;  // frees its own first
  CppSQLite3Table(const CppSQLite3Table&) = delete;
  CppSQLite3Table& operator=(const CppSQLite3Table&) = delete;
  virtual ~CppSQLite3Table() = default;

  int numFields() const;
  int numRows() const;
  void setRow(int row);
  // Values of the current row; null for a NULL value.
  const char* fieldValue(int index) const;
  bool fieldIsNull(int index) const { return fieldValue(index) == nullptr; }
  int getIntField(int index, int null_value = 0) const;
  const char* getStringField(int index, const char* null_value = "") const;
  const char* fieldName(int index) const;
  void finalize() { results_.reset(); }

 private:
  struct FreeTable {
    void operator()(char** results) const noexcept;
  };
  void checkResults() const;
  void checkIndex(int index) const;

  int cols_ = 0;
  int rows_ = 0;
  int current_row_ = 0;
  std::unique_ptr<char*, FreeTable> results_;  // (rows + 1) x cols texts; null when empty
};
