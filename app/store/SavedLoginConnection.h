// loginfo.db's kept connection and its statements, each compiled on its first use.
#pragma once

#include "app/store/CppSQLite3DB.h"
#include "app/store/KeptStatements.h"

struct SavedLoginConnection {
  CppSQLite3DB db;
  KeptStatements statements;  // declared after db, so they are finalized before it closes

  CppSQLite3Statement& Compiled(const char* sql) { return statements.Compiled(db, sql); }
};
