// Build tool: makes a SQLite database file from an SQL script, replacing the file only
// once the whole script has run, so a failed build never leaves half a database.
//   orvane_make_db <script.sql> <out.db>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <script.sql> <out.db>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream script;
  script << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  const std::string temp = out + ".tmp";
  std::remove(temp.c_str());
  sqlite3* db = nullptr;
  char* error = nullptr;
  int rc = sqlite3_open(temp.c_str(), &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    std::remove(temp.c_str());
    return 1;
  }
  sqlite3_close(db);
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
