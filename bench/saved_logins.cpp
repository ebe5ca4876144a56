// Saves COUNT logins one call at a time through the store, as the login window does after
// each login, then lists them; starts from no loginfo.db under ROOT.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/store/OrvaneSqlite.h"
#include "app/store/SavedLogins.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: saved_logins root count\n");
    return 2;
  }
  const std::string root = argv[1];
  const int count = std::atoi(argv[2]);
  std::filesystem::remove(root + "/Users/All Users/loginfo.db");
  OrvaneSqlite sqlite(root);
  SavedLogins store(sqlite);
  for (int i = 0; i < count; ++i) {
    LoginInfoRecord record;
    record.user_id = 100000 + i;
    std::snprintf(record.password, sizeof(record.password), "password-%d", i);
    record.isSavePassword = 1;
    record.lastLoginTime = 1700000000 + i;
    if (store.InsertUserLoginInfo(record) != 1) return 1;
  }
  std::vector<LoginInfoRecord> records;
  if (store.GetUsersLoginInfo(records) != 1) return 1;
  std::printf("%zu saved logins\n", records.size());
  return records.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
