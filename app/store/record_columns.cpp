/*
 * Moves packed record fields to and from SQL by name. Each RecordColumn gives a name, a kind and
 * an offset. The bind and read loops walk the columns in order, binding "$name" or reading the
 * result column of that name. The statement texts list the names in the same column order, so
 * InsertText's "$name" parameters match what BindRecordColumns binds.
 */
#include "app/store/record_columns.h"

#include <string>

#include "app/store/CppSQLite3Query.h"
#include "app/store/CppSQLite3Statement.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {

std::string Parameter(const char* name) { return std::string("$") + name; }

std::string JoinedNames(std::span<const RecordColumn> columns, const char* prefix) {
  std::string out;
  for (const RecordColumn& c : columns) {
    if (!out.empty()) out += ',';
    out += prefix;
    out += c.name;
  }
  return out;
}

}  // namespace

void BindRecordColumns(CppSQLite3Statement& statement, std::span<const RecordColumn> columns,
                       std::span<const std::uint8_t> record) {
  for (const RecordColumn& c : columns) {
    const std::string param = Parameter(c.name);
    packet::PacketReader in(record.subspan(c.offset));
    switch (c.kind) {
      case ColumnKind::Int64:
        statement.bindInt64(param.c_str(), static_cast<std::int64_t>(in.U64()));
        break;
      case ColumnKind::Int32:
        // The 32 stored bits are bound as signed, so 0xFFFFFFFF binds as -1, and ReadRecordColumns
        // writes -1 back as the same bits.
        statement.bindInt(param.c_str(), static_cast<std::int32_t>(in.U32()));
        break;
      case ColumnKind::Text: {
        const std::string text = packet::FixedText(record.subspan(c.offset, c.width));
        statement.bindText(param.c_str(), text.data(), static_cast<int>(text.size()));
        break;
      }
    }
  }
}

void ReadRecordColumns(const CppSQLite3Query& row, std::span<const RecordColumn> columns,
                       std::span<std::uint8_t> record) {
  packet::PacketWriter out(record);
  for (const RecordColumn& c : columns) {
    // Seeking to each column's own offset lets the columns come in any order, not only by offset.
    out.Seek(c.offset);
    switch (c.kind) {
      case ColumnKind::Int64:
        out.U64(static_cast<std::uint64_t>(row.getInt64Field(c.name, 0)));
        break;
      case ColumnKind::Int32:
        out.U32(static_cast<std::uint32_t>(row.getIntField(c.name, 0)));
        break;
      case ColumnKind::Text:
        out.FixedText(row.getStringField(c.name, ""), c.width);
        break;
    }
  }
}

std::string InsertText(const char* table, std::span<const RecordColumn> columns) {
  // The same shape as ProfileInsertText, but ordered by the columns span handed in.
  return std::string("insert into ") + table + "(" + JoinedNames(columns, "") + ") values(" +
         JoinedNames(columns, "$") + ");";
}

std::string SelectText(const char* table, std::span<const RecordColumn> columns, const std::string& tail) {
  return "select " + JoinedNames(columns, "") + " from " + table + tail;
}
