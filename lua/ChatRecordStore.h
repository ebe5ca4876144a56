// The chat records of the current user's chatrecord.db: one connection held for the
// database in use, its statements compiled once and bound by position. Any thread; one
// lock serialises every use of the connection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/store/CppSQLite3DB.h"
#include "app/store/KeptStatements.h"
#include "client/OrvaneChatTextMsg.h"

namespace lua {

// One record as the paging methods give it.
struct ChatRecordRow {
  std::int64_t id = 0;
  std::int64_t from_id = 0;
  std::int32_t message_type = 0;
  std::string message;
  std::int64_t msgdate = 0;
};

struct RecentContact {
  std::int64_t id = 0;
  std::int32_t type = 0;
  std::int64_t peer_id = 0;
};

// A conversation as the queries name it: kind, peer and, for enterprise chats, company.
struct ConversationKey {
  int kind = 0;
  std::uint64_t peer = 0;
  std::uint64_t company = 0;
};

class ChatRecordStore {
 public:
  enum class Flags { Received, Sent };  // received: unread, not sent; sent: read and sent

  ChatRecordStore() = default;
  ChatRecordStore(const ChatRecordStore&) = delete;
  ChatRecordStore& operator=(const ChatRecordStore&) = delete;

  // Every operation names the database it works on: the connection follows the current
  // user, reopened when the path changes. A failure gives nullopt / false / -1 and leaves
  // the SQLite message in *error when one is given.
  // The new row id of the record (kind 1, 2, 3, 7); own_id and to_id fill the personal row.
  std::optional<std::int64_t> Insert(const std::string& path, const OrvaneChatTextMsg& record, Flags flags,
                                     std::uint64_t from_id, std::uint64_t to_id, std::string* error);
  bool MarkRead(const std::string& path, int kind, std::int64_t row_id, std::string* error);
  // The unread rows from the peer (the factory's own count: enterprise keyed on department).
  std::int64_t StoredUnreadCount(const std::string& path, int kind, std::uint64_t peer, std::string* error);
  std::int64_t TotalCount(const std::string& path, const ConversationKey& key, std::string* error);
  // Oldest first from offset (count -1: to the end); non-empty messages.
  std::optional<std::vector<ChatRecordRow>> Page(const std::string& path, const ConversationKey& key,
                                                 std::int64_t offset, std::int64_t count, std::string* error);
  // Newest first, empty messages included.
  std::optional<std::vector<ChatRecordRow>> Recent(const std::string& path, const ConversationKey& key,
                                                   std::int64_t offset, std::int64_t count, std::string* error);
  // Unread rows; a personal chat counts rows starting "$1" (flag) or the others (no flag),
  // and only the others mark the peer read. Other kinds mark the conversation read.
  std::int64_t UnreadCount(const std::string& path, const ConversationKey& key, bool flag, std::string* error);
  std::optional<std::vector<ChatRecordRow>> UnreadRecords(const std::string& path, const ConversationKey& key,
                                                          std::int64_t count, std::int64_t second_count,
                                                          std::string* error);
  // The conversation went: its recent-contact row and its rows' read flags. An enterprise
  // peer of all ones marks every enterprise row read.
  bool ForgetConversation(const std::string& path, int kind, std::uint64_t peer, std::string* error);

  std::optional<std::int64_t> RecentContactId(const std::string& path, int type, std::int64_t peer, bool add,
                                              std::string* error);
  std::optional<std::vector<RecentContact>> RecentContacts(const std::string& path, std::string* error);
  bool DeleteRecentContact(const std::string& path, int type, std::int64_t peer, std::string* error);

  // The serving person's one row gets the time; a new person gets a row.
  bool TouchCustomerService(const std::string& path, std::uint64_t id, std::int64_t now, std::string* error);
  std::optional<std::vector<std::uint64_t>> CustomerServices(const std::string& path, std::string* error);

  // The path of the database open now (empty before the first use).
  std::string OpenPath();

 private:
  enum Statement : int;
  struct Open;
  // Runs work on the connection for path under the lock; a CppSQLite3Exception becomes
  // false with the message in *error.
  bool With(const std::string& path, std::string* error, const std::function<void()>& work);
  CppSQLite3Statement& Compiled(Statement which);
  std::vector<ChatRecordRow> Rows(CppSQLite3Statement& statement);
  // The rows of the key's kind's statement of the family that starts at the personal one,
  // with the key bound and bind_rest(statement) binding the rest; nullopt for a kind
  // without one, or on failure.
  std::optional<std::vector<ChatRecordRow>> SelectRows(const std::string& path, const ConversationKey& key,
                                                       Statement personal, std::string* error,
                                                       const std::function<void(CppSQLite3Statement&)>& bind_rest);

  std::recursive_mutex lock_;  // the connection and the statements below
  CppSQLite3DB db_;
  std::string path_;  // what db_ holds open; empty when closed
  struct PageCursor {
    bool valid = false;
    ConversationKey key;
    std::int64_t next_offset = 0;  // where the last page walked ended
    std::int64_t last_id = 0;      // its last row
  };
  PageCursor cursor_;  // the last oldest-first page given, of the database open now
  KeptStatements statements_;  // declared after db_, so they are finalized before it closes
};

}  // namespace lua
