// loginfo.db's kept connection and its statements, each compiled on its first use.
#pragma once

#include <optional>

#include "app/store/CppSQLite3DB.h"

struct SavedLoginConnection {
  CppSQLite3DB db;
  // Declared after db, so they are finalized before it closes.
  std::optional<CppSQLite3Statement> remove, insert, list, update_time, forget;

  CppSQLite3Statement& Compiled(std::optional<CppSQLite3Statement>& slot, const char* sql) {
    if (!slot) slot = db.compileStatement(sql);
    return *slot;
  }
};
