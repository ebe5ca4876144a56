// What the UI scripts may run on the store themselves: a select of their own on a
// database file of the data root, SQL on the user database, single chat lines and the
// recent contacts.
#pragma once

#include <cstdint>
#include <string>

#include "app/store/CppSQLite3Table.h"

class OrvaneSqlite;

// One chat line as the scripts keep it in the user database.
struct ChatLine {
  std::int64_t obj_id = 0;   // the conversation
  std::int64_t user_id = 0;  // the sender
  std::string user_name;
  std::int64_t msgdate = 0;
  std::string message;
};

// UI thread, like the scripts; the store serialises the connections.
class ScriptStore {
 public:
  explicit ScriptStore(OrvaneSqlite& store) : store_(store) {}

  // A script's own select on an existing database file under the data root, opened read
  // only; the table holds the whole result.
  int query(const char* db_path, CppSQLite3Table& table, const char* sql);
  // A script's SQL on the user database: 1 when it changed no row, 0 when it changed
  // some or failed.
  int exec(const char* unused, const char* sql);
  int InsertChatRecord(const ChatLine& line);
  int InsertGroupChatRecord(const ChatLine& line);
  int InsertEntpChatRecord(const ChatLine& line);
  int InsertRecentContacts(std::int32_t flag, std::int64_t contact_id, std::int64_t last_time);
  int DelRecentContacts(std::int32_t flag, std::int64_t contact_id);

 private:
  int InsertChatLine(const char* log_name, const char* table, const ChatLine& line);

  OrvaneSqlite& store_;  // borrowed: the store outlives the scripts' use of it
};
