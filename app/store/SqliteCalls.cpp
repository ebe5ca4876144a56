#include "app/store/SqliteCalls.h"

#include "talk_base/base/library_calls.h"

namespace {

constexpr const char* kSqliteLibrary = "libsqlite3.so.0";  // the soname of SQLite 3's one ABI
constexpr const char* kSqliteWhat = "SQLite";

const SqliteCalls* LoadSqlite() {
  auto* calls = new SqliteCalls;  // never freed: connections use it until the process ends
  const platform::SharedLibrary library = talk_base::OpenLibraryForCalls(kSqliteLibrary, kSqliteWhat);
  if (library == nullptr) return calls;
  bool complete = true;
#define ORVANE_SQLITE_FIND(name)                                                                             \
  calls->name = reinterpret_cast<decltype(calls->name)>(                                                     \
      talk_base::FindLibraryCall(library, kSqliteLibrary, "sqlite3_" #name, kSqliteWhat));                   \
  complete = complete && calls->name != nullptr;
  ORVANE_SQLITE_CALLS(ORVANE_SQLITE_FIND)
#undef ORVANE_SQLITE_FIND
  calls->loaded = complete;
  return calls;
}

}  // namespace

const SqliteCalls& Sqlite() {
  static const SqliteCalls* const calls = LoadSqlite();
  return *calls;
}
