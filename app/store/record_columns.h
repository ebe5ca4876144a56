// Binds and reads the columns of a packed record kept as bytes: each column names the
// record field of the same name by its offset, so the record keeps the layout it
// arrived in and nothing is copied through a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CppSQLite3Query;
class CppSQLite3Statement;

enum class ColumnKind {
  Int64,  // ids and times
  Int32,
  Text,   // a NUL-padded field of `width` bytes; it may fill the field without a NUL
};

struct RecordColumn {
  const char* name;  // the column; the statement's parameter is the name behind a '$'
  ColumnKind kind;
  std::size_t offset;  // within the span handed to the calls below
  std::size_t width;   // texts only
};

// Binds "$<name>" of every column from the record: a text up to its first NUL, never
// past its width. The record must hold every column's bytes.
void BindRecordColumns(CppSQLite3Statement& statement, std::span<const RecordColumn> columns,
                       std::span<const std::uint8_t> record);
// Reads every column by name into the record: NULL gives 0 or an empty text, a text is
// cut to its field's width and NUL-padded.
void ReadRecordColumns(const CppSQLite3Query& row, std::span<const RecordColumn> columns,
                       std::span<std::uint8_t> record);

// "insert into <table>(<names>) values($<names>);", the names in the columns' order.
std::string InsertText(const char* table, std::span<const RecordColumn> columns);
// "select <names> from <table>" followed by tail (";" or a where clause).
std::string SelectText(const char* table, std::span<const RecordColumn> columns, const std::string& tail);
