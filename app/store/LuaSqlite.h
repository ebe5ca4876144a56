// The scripts' road to the local store: the global object "Orvane.Sqlite.Obj" of the
// class "Orvane.Sqlite", whose methods wrap store methods. UI thread only.
#pragma once

#include "uiengine/lua_runtime.h"

class OrvaneSqlite;

inline constexpr const char* kSqliteObjName = "Orvane.Sqlite.Obj";
inline constexpr const char* kSqliteClassName = "Orvane.Sqlite";

// Registers the object over the process's store; nothing for a null env.
void RegisterSqliteObj(LRT_Env* env);
// The same over another store, which must outlive the engine's use of it (tests).
void RegisterSqliteObjFor(LRT_Env* env, OrvaneSqlite* store);
