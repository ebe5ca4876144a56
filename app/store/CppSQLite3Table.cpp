/*
 * Reads an array from sqlite3_get_table in which the first cols_ entries are column names and each
 * row's cols_ values follow in order, every value as text or null. setRow chooses the row that
 * fieldValue and the getters read. Every accessor checks that the array is present and that the
 * index is in range, and raises CppSQLite3Exception otherwise. The array is freed with
 * sqlite3_free_table through the FreeTable deleter.
 */
#include "app/store/CppSQLite3Table.h"

#include <sqlite3.h>

#include <cstdlib>

#include "app/store/CppSQLite3Exception.h"

void CppSQLite3Table::FreeTable::operator()(char** results) const noexcept { sqlite3_free_table(results); }

CppSQLite3Table::CppSQLite3Table(char** results, int rows, int cols)
    : cols_(cols), rows_(rows), results_(results) {}

void CppSQLite3Table::checkResults() const {
  if (!results_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Results pointer");
}

void CppSQLite3Table::checkIndex(int index) const {
  if (index < 0 || index >= cols_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
}

int CppSQLite3Table::numFields() const {
  checkResults();
  return cols_;
}

int CppSQLite3Table::numRows() const {
  checkResults();
  return rows_;
}

void CppSQLite3Table::setRow(int row) {
  checkResults();
  // With rows_ at 0, every row index raises.
  if (row < 0 || row >= rows_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid row index requested");
  current_row_ = row;
}

const char* CppSQLite3Table::fieldValue(int index) const {
  checkResults();
  checkIndex(index);
  // The +1 skips the header of names; for example, with cols_ 3, row 1 and index 2 the entry is
  // (1+1)*3+2 = 8.
  return results_.get()[(current_row_ + 1) * cols_ + index];
}

int CppSQLite3Table::getIntField(int index, int null_value) const {
  const char* value = fieldValue(index);
  if (value == nullptr) return null_value;
  // atoi's reading (blanks, sign, digits, 0 when none) without its undefined overflow.
  return static_cast<int>(std::strtoll(value, nullptr, 10));
}

const char* CppSQLite3Table::getStringField(int index, const char* null_value) const {
  const char* value = fieldValue(index);
  return value != nullptr ? value : null_value;
}

const char* CppSQLite3Table::fieldName(int index) const {
  checkResults();
  checkIndex(index);
  return results_.get()[index];
}
