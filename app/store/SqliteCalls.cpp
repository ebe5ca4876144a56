#include "app/store/SqliteCalls.h"

#include "talk_base/base/library_calls.h"

namespace {

constexpr const char* kSqliteLibrary = "libsqlite3.so.0";  // the soname of SQLite 3's one ABI
constexpr const char* kSqliteWhat = "SQLite";

// ORVANE_SQLITE_ENTRY(step) expands to , std::pair{"sqlite3_step", &SqliteCalls::step}: one symbol
// name paired with the member it fills.
#define ORVANE_SQLITE_ENTRY(name) , std::pair{"sqlite3_" #name, &SqliteCalls::name}
const SqliteCalls* LoadSqlite() {
  return talk_base::LoadLibraryCalls<SqliteCalls>(kSqliteLibrary, kSqliteWhat ORVANE_SQLITE_CALLS(ORVANE_SQLITE_ENTRY));
}
#undef ORVANE_SQLITE_ENTRY

}  // namespace

const SqliteCalls& Sqlite() {
  // A function-local static is initialised once, even when threads call together, so the library
  // is looked up once per process.
  static const SqliteCalls* const calls = LoadSqlite();
  return *calls;
}
