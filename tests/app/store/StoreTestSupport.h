// Helpers for the store's tests: a temp data root, a store on it, raw looks at files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/store/CppSQLite3DB.h"
#include "app/store/OrvaneSqlite.h"
#include "tests/support/TempDir.h"

namespace store_test {

// Stores live on the heap: their lock never tells ThreadSanitizer that it died, and a
// later test's lock at the same stack address would look like the same one.
inline std::unique_ptr<OrvaneSqlite> MakeStore(const std::string& root, std::uint64_t user_id) {
  auto store = std::make_unique<OrvaneSqlite>(root);
  store->SetCurrentUserSource([user_id] { return user_id; });
  return store;
}

inline std::int64_t Scalar(const std::string& path, const char* sql) {
  CppSQLite3DB db;
  db.open(path.c_str());
  CppSQLite3Query q = db.execQuery(sql);
  return q.eof() ? -1 : q.getInt64FieldByIndex(0, -2);
}

inline void Exec(const std::string& path, const char* sql) {
  CppSQLite3DB db;
  db.open(path.c_str());
  db.execUpdate(sql);
}

inline std::vector<std::string> Tables(const std::string& path) {
  CppSQLite3DB db;
  db.open(path.c_str());
  std::vector<std::string> names;
  for (CppSQLite3Query q = db.execQuery("select name from sqlite_master where type='table' order by name;");
       !q.eof(); q.nextRow()) {
    names.emplace_back(q.getStringFieldByIndex(0));
  }
  return names;
}

}  // namespace store_test

#include <cstring>
#include <filesystem>

#include "app/services/user_records.h"
#include "talk_base/wire/PacketWriter.h"

namespace store_test {

// A store on a fresh root whose user database is open (user 9 unless told).
inline std::unique_ptr<OrvaneSqlite> OpenStore(const std::string& root, std::uint64_t user_id = 9) {
  auto store = MakeStore(root, user_id);
  store->Initialize();
  return store;
}

// Makes every insert into the table fail, so a write can be seen to leave the old rows.
inline void RefuseInserts(const std::string& path, const std::string& table) {
  Exec(path, ("create trigger refuse_" + table + " before insert on " + table +
              " begin select raise(abort, 'refused'); end;").c_str());
}

// A profile with the fields the tests look at, at the body offsets of the wire record.
inline UserInfoRecord Profile(std::uint64_t user_id, const std::string& nick, std::uint32_t position = 0) {
  UserInfoRecord r;
  packet::PacketWriter w(r.mutable_body());
  w.U64(user_id);
  w.FixedText(nick, 45);
  w.Seek(1309);
  w.U32(position);
  return r;
}

// The shipped dictionaries the build staged, copied into a test's own tree.
inline void CopyCommonDb(const std::string& root) {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  ASSERT_NE(stage, nullptr);
  std::filesystem::create_directories(root + "/Users/All Users");
  std::filesystem::copy_file(std::string(stage) + "/Users/All Users/common.db", root + "/Users/All Users/common.db",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace store_test
