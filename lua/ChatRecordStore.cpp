// chatrecord.db's statements, compiled once per connection and bound by position.
#include "lua/ChatRecordStore.h"

#include "talk_base/base/logging.h"

namespace lua {

namespace {

// Compared with the peer after its cast to a signed 64-bit value: a std::uint64_t with every bit
// set becomes -1, so ForgetConversation picks kMarkAllEnterprise for that one peer only.
constexpr std::int64_t kAllOnes = -1;  // an enterprise peer of all ones: the whole enterprise

}  // namespace

// Most groups are families of four in the order personal, group, enterprise, discussion, so a
// family's first member plus KindOffset names a kind's statement. The unread family has five
// members: UnreadCount reaches group, enterprise and discussion by adding the offset to
// kUnreadPersonalOthers, so kUnreadPersonalFlag must stay just before it. kMarkEnterpriseDept and
// kMarkAllEnterprise sit outside any family. kStatementCount must equal the length of kSql, which
// the static_assert in With checks.
enum ChatRecordStore::Statement : int {
  kInsertPersonal, kInsertGroup, kInsertEnterprise, kInsertDiscuss,
  kReadPersonal, kReadGroup, kReadEnterprise, kReadDiscuss,
  kStoredUnreadPersonal, kStoredUnreadGroup, kStoredUnreadEnterprise, kStoredUnreadDiscuss,
  kTotalPersonal, kTotalGroup, kTotalEnterprise, kTotalDiscuss,
  kPagePersonal, kPageGroup, kPageEnterprise, kPageDiscuss,
  kRecentPersonal, kRecentGroup, kRecentEnterprise, kRecentDiscuss,
  kUnreadPersonalFlag, kUnreadPersonalOthers, kUnreadGroup, kUnreadEnterprise, kUnreadDiscuss,
  kMarkPersonal, kMarkGroup, kMarkEnterprise, kMarkDiscuss, kMarkEnterpriseDept, kMarkAllEnterprise,
  kUnreadRowsPersonal, kUnreadRowsGroup, kUnreadRowsEnterprise, kUnreadRowsDiscuss,
  kContactId, kContactAdd, kContactList, kContactDelete,
  kServiceTouch, kServiceAdd, kServiceList,
  kPageAfterPersonal, kPageAfterGroup, kPageAfterEnterprise, kPageAfterDiscuss,
  kStatementCount
};

namespace {

// Indexed by the Statement values, in their order.
const char* const kSql[] = {
    "insert into ov_chat_personal(from_id,to_id,message_type,message,msgdate,send_flag,read_flag) "
    "values(?1,?2,?4,?5,?6,?7,?8);",
    "insert into ov_chat_group(group_id,member_id,message_type,message,msgdate,send_flag,read_flag) "
    "values(?1,?2,?4,?5,?6,?7,?8);",
    "insert into ov_chat_enterprise(company_id,dept_id,member_id,message_type,msgdate,message,send_flag,read_flag) "
    "values(?1,?2,?3,?4,?6,?5,?7,?8);",
    "insert into ov_chat_discuss(discuss_id,member_id,message_type,message,msgdate,send_flag,read_flag) "
    "values(?1,?2,?4,?5,?6,?7,?8);",
    "update ov_chat_personal set read_flag=1 where id=?1;",
    "update ov_chat_group set read_flag=1 where id=?1;",
    "update ov_chat_enterprise set read_flag=1 where id=?1;",
    "update ov_chat_discuss set read_flag=1 where id=?1;",
    "select count(*) from ov_chat_personal where from_id=?1 and read_flag=0 and length(message)>0;",
    "select count(*) from ov_chat_group where group_id=?1 and read_flag=0 and length(message)>0;",
    "select count(*) from ov_chat_enterprise where dept_id=?1 and read_flag=0 and length(message)>0;",
    "select count(*) from ov_chat_discuss where discuss_id=?1 and read_flag=0 and length(message)>0;",
    // The parentheses keep empty messages out of both sides of the or.
    "select count(*) from ov_chat_personal where (from_id=?1 or to_id=?1) and length(message)>0;",
    "select count(*) from ov_chat_group where group_id=?1 and length(message)>0;",
    "select count(*) from ov_chat_enterprise where company_id=?2 and dept_id=?1 and length(message)>0;",
    "select count(*) from ov_chat_discuss where discuss_id=?1 and length(message)>0;",
    "select id, from_id, message_type, message, msgdate from ov_chat_personal where ?1 in (from_id, to_id) "
    "and length(message)>0 order by id asc limit ?3, ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_group where group_id=?1 "
    "and length(message)>0 order by id asc limit ?3, ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_enterprise where company_id=?2 "
    "and dept_id=?1 and length(message)>0 order by id asc limit ?3, ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_discuss where discuss_id=?1 "
    "and length(message)>0 order by id asc limit ?3, ?4;",
    "select id, from_id, message_type, message, msgdate from ov_chat_personal where ?1 in (from_id, to_id) "
    "order by id desc limit ?3, ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_group where group_id=?1 "
    "order by id desc limit ?3, ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_enterprise where company_id=?2 "
    "and dept_id=?1 order by id desc limit ?3, ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_discuss where discuss_id=?1 "
    "order by id desc limit ?3, ?4;",
    "select count(*) from ov_chat_personal where from_id=?1 and read_flag=0 and length(message)>0 "
    "and message like '$1%';",
    "select count(*) from ov_chat_personal where from_id=?1 and read_flag=0 and length(message)>0 "
    "and message not like '$1%';",
    "select count(*) from ov_chat_group where group_id=?1 and read_flag=0 and length(message)>0;",
    "select count(*) from ov_chat_enterprise where company_id=?2 and dept_id=?1 and read_flag=0 "
    "and length(message)>0;",
    "select count(*) from ov_chat_discuss where discuss_id=?1 and read_flag=0 and length(message)>0;",
    "update ov_chat_personal set read_flag=1 where from_id=?1;",
    "update ov_chat_group set read_flag=1 where group_id=?1;",
    "update ov_chat_enterprise set read_flag=1 where company_id=?2 and dept_id=?1;",
    "update ov_chat_discuss set read_flag=1 where discuss_id=?1;",
    "update ov_chat_enterprise set read_flag=1 where dept_id=?1;",
    "update ov_chat_enterprise set read_flag=1;",
    "select * from (select id, from_id, message_type, message, msgdate from ov_chat_personal where from_id=?1 "
    "and send_flag=0 and message not like '$1%' order by id desc limit ?3) union select * from (select id, "
    "from_id, message_type, message, msgdate from ov_chat_personal where from_id=?1 and send_flag=0 and "
    "message like '$1%' order by id desc limit ?4);",
    "select id, member_id, message_type, message, msgdate from ov_chat_group where group_id=?1 "
    "and send_flag=0 order by id desc limit ?3;",
    "select id, member_id, message_type, message, msgdate from ov_chat_enterprise where company_id=?2 "
    "and dept_id=?1 and send_flag=0 order by id desc limit ?3;",
    "select id, member_id, message_type, message, msgdate from ov_chat_discuss where discuss_id=?1 "
    "and send_flag=0 order by id desc limit ?3;",
    "select id from ov_recent_contacts where type=?1 and peerid=?2;",
    "insert into ov_recent_contacts(type, peerid) values(?1, ?2);",
    "select id, type, peerid from ov_recent_contacts;",
    "delete from ov_recent_contacts where type=?1 and peerid=?2;",
    "update ov_customer_service set last_time=?2 where customer_uid=?1;",
    "insert into ov_customer_service(customer_uid, last_time) values(?1, ?2);",
    "select customer_uid from ov_customer_service order by last_time;",
    // The next page of a walk: the rows after the last one given (?5), as the offset
    // statements above would give them, without stepping over the rows before.
    "select id, from_id, message_type, message, msgdate from ov_chat_personal where ?1 in (from_id, to_id) "
    "and length(message)>0 and id>?5 order by id asc limit ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_group where group_id=?1 "
    "and length(message)>0 and id>?5 order by id asc limit ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_enterprise where company_id=?2 "
    "and dept_id=?1 and length(message)>0 and id>?5 order by id asc limit ?4;",
    "select id, member_id, message_type, message, msgdate from ov_chat_discuss where discuss_id=?1 "
    "and length(message)>0 and id>?5 order by id asc limit ?4;",
};

// The offset of a kind's statement within a family of four (personal, group, enterprise,
// discussion); -1 for any other kind.
int KindOffset(int kind) {
  // Kinds 1, 2, 3 and 7 map to 0 to 3. For example, kind 7 with kPagePersonal (16) gives 19, which
  // is kPageDiscuss. Every other kind gets -1, and each caller turns that into its own "nothing"
  // result before touching the database.
  switch (kind) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 7: return 3;
    default: return -1;
  }
}

// Binds the conversation's peer (?1) and company (?2) where the statement has them.
void BindKey(CppSQLite3Statement& statement, const ConversationKey& key, bool with_company) {
  // The unsigned ids go in as signed 64-bit values, the same cast Insert uses, so a stored id and
  // a queried id compare alike. Callers pass with_company only for kind 3, because only the
  // enterprise statements contain a ?2.
  statement.bindInt64ByIndex(1, static_cast<std::int64_t>(key.peer));
  if (with_company) statement.bindInt64ByIndex(2, static_cast<std::int64_t>(key.company));
}

// Gives the first column of the first row. If there is no row at all, the result is 0.
std::int64_t Count(CppSQLite3Statement& statement) {
  CppSQLite3Query query = statement.execQuery();
  const std::int64_t n = query.eof() ? 0 : query.getInt64FieldByIndex(0);
  query.finalize();
  return n;
}

}  // namespace

// Takes the lock so that a switch in progress inside With is not read halfway. path_ is set only
// after a successful open, so after a failed open this gives an empty path.
std::string ChatRecordStore::OpenPath() {
  std::scoped_lock guard(lock_);
  return path_;
}

// Each public operation goes through here. The connection is reopened when the path differs from
// the one held or when db_ is not open. Only CppSQLite3Exception is caught; any other exception
// passes out with the lock released by the scoped_lock.
bool ChatRecordStore::With(const std::string& path, std::string* error, const std::function<void()>& work) {
  static_assert(sizeof(kSql) / sizeof(kSql[0]) == kStatementCount);
  std::scoped_lock guard(lock_);
  try {
    if (path != path_ || !db_.isOpen()) {
      statements_.Clear();  // finalized before their connection closes
      // Row ids in the cursor belong to the old database, so a page walk cannot continue across a
      // switch.
      cursor_.valid = false;
      path_.clear();
      // An empty path becomes an ordinary failure: it is caught below and gives false with the
      // message in *error.
      if (path.empty()) throw CppSQLite3Exception(SQLITE_CANTOPEN, "no chat record database");
      db_.open(path.c_str());
      // Every record is its own transaction as it arrives; with a rollback journal each
      // one waited for the disk twice (tens of milliseconds, an offline batch seconds).
      // The write-ahead log keeps a crash of the program from losing a record that was
      // stored; a power cut may lose the last ones.
      db_.execUpdate("pragma journal_mode=WAL; pragma synchronous=NORMAL;");
      path_ = path;
    }
    // Runs with the lock held, so the statements bound and stepped inside work cannot interleave
    // with another thread's.
    work();
    return true;
  } catch (const CppSQLite3Exception& e) {
    if (error != nullptr) *error = e.errorMessage();
    return false;
  }
}

// Indexes kSql by the enum value, which the static_assert in With keeps in range. It uses db_
// without taking the lock, so call it only from inside a With callback.
CppSQLite3Statement& ChatRecordStore::Compiled(Statement which) { return statements_.Compiled(db_, kSql[which]); }

// Each statement read here must select exactly id, sender, message_type, message, msgdate in that
// order. The group, enterprise and discussion statements put member_id into from_id.
std::vector<ChatRecordRow> ChatRecordStore::Rows(CppSQLite3Statement& statement) {
  std::vector<ChatRecordRow> rows;
  CppSQLite3Query query = statement.execQuery();
  while (!query.eof()) {
    ChatRecordRow row;
    row.id = query.getInt64FieldByIndex(0);
    row.from_id = query.getInt64FieldByIndex(1);
    row.message_type = query.getIntFieldByIndex(2);
    row.message = query.getStringFieldByIndex(3);  // copied before the next step
    row.msgdate = query.getInt64FieldByIndex(4);
    rows.push_back(std::move(row));
    query.nextRow();
  }
  query.finalize();
  return rows;
}

// A kind outside 1, 2, 3, 7 gives nullopt without opening anything, and *error is left untouched.
// For kind 3 (offset 2) the statement used is kInsertEnterprise.
std::optional<std::int64_t> ChatRecordStore::Insert(const std::string& path, const OrvaneChatTextMsg& record,
                                                    Flags flags, std::uint64_t from_id, std::uint64_t to_id,
                                                    std::string* error) {
  const int offset = KindOffset(record.kind);
  if (offset < 0) return std::nullopt;
  std::int64_t row = 0;
  const bool ok = With(path, error, [&] {
    CppSQLite3Statement& insert = Compiled(static_cast<Statement>(kInsertPersonal + offset));
    const bool personal = record.kind == 1;
    // A personal row takes the caller's from_id and to_id. The other kinds take the record's own
    // first and second ids.
    insert.bindInt64ByIndex(1, static_cast<std::int64_t>(personal ? from_id : record.first_id));
    insert.bindInt64ByIndex(2, static_cast<std::int64_t>(personal ? to_id : record.second_id));
    // Only the enterprise insert has a ?3. Its SQL lists msgdate before message, but binds ?6 and
    // ?5, so the positions stay the same as in the other kinds.
    if (record.kind == 3) insert.bindInt64ByIndex(3, static_cast<std::int64_t>(record.third_id));
    insert.bindIntByIndex(4, record.message_type);
    insert.bindTextByIndex(5, record.text.data(), static_cast<int>(record.text.size()));
    insert.bindInt64ByIndex(6, static_cast<std::int64_t>(record.date));
    // Sent gives send_flag=1 and read_flag=1. Received gives 0 and 0, which the unread counts and
    // UnreadRecords then pick up.
    const int flag = flags == Flags::Sent ? 1 : 0;
    insert.bindIntByIndex(7, flag);
    insert.bindIntByIndex(8, flag);
    insert.execUpdate();
    insert.forgetBindings();  // the message text does not stay bound
    // Read under the same lock as the insert, so no other insert on this connection can come
    // between them.
    row = db_.lastRowId();
  });
  if (!ok) return std::nullopt;
  return row;
}

bool ChatRecordStore::MarkRead(const std::string& path, int kind, std::int64_t row_id, std::string* error) {
  const int offset = KindOffset(kind);
  // Unlike Insert, an unknown kind counts as success, with nothing marked.
  if (offset < 0) return true;
  return With(path, error, [&] {
    CppSQLite3Statement& update = Compiled(static_cast<Statement>(kReadPersonal + offset));
    update.bindInt64ByIndex(1, row_id);
    update.execUpdate();
  });
}

// Personal counts only rows whose from_id is the peer. Enterprise keys on dept_id alone, without a
// company. Both an unknown kind and a failure give 0, the same as "none unread"; only *error tells
// them apart.
std::int64_t ChatRecordStore::StoredUnreadCount(const std::string& path, int kind, std::uint64_t peer,
                                                std::string* error) {
  const int offset = KindOffset(kind);
  if (offset < 0) return 0;
  std::int64_t n = 0;
  const bool ok = With(path, error, [&] {
    CppSQLite3Statement& count = Compiled(static_cast<Statement>(kStoredUnreadPersonal + offset));
    count.bindInt64ByIndex(1, static_cast<std::int64_t>(peer));
    n = Count(count);
  });
  return ok ? n : 0;
}

// Personal counts rows in both directions. Empty messages are never counted, matching what Page
// returns. Both an unknown kind and a failure give -1.
std::int64_t ChatRecordStore::TotalCount(const std::string& path, const ConversationKey& key, std::string* error) {
  const int offset = KindOffset(key.kind);
  if (offset < 0) return -1;
  std::int64_t n = -1;
  const bool ok = With(path, error, [&] {
    CppSQLite3Statement& count = Compiled(static_cast<Statement>(kTotalPersonal + offset));
    BindKey(count, key, key.kind == 3);
    n = Count(count);
  });
  return ok ? n : -1;
}

// Oldest first, using SQLite's "limit offset, count". A negative count means no limit, which the
// header calls "to the end". The cursor lets a walk continue by id instead of re-skipping rows.
std::optional<std::vector<ChatRecordRow>> ChatRecordStore::Page(const std::string& path, const ConversationKey& key,
                                                                std::int64_t offset, std::int64_t count,
                                                                std::string* error) {
  const int kind_offset = KindOffset(key.kind);
  if (kind_offset < 0) return std::nullopt;
  std::vector<ChatRecordRow> rows;
  const bool ok = With(path, error, [&] {
    // Rows are only ever added, and with higher ids: the page at the offset where the last
    // page of this conversation ended starts right after that page's last row.
    const bool goes_on = cursor_.valid && offset > 0 && count >= 0 && offset == cursor_.next_offset &&
                         cursor_.key.kind == key.kind && cursor_.key.peer == key.peer &&
                         cursor_.key.company == key.company;
    CppSQLite3Statement& page =
        Compiled(static_cast<Statement>((goes_on ? kPageAfterPersonal : kPagePersonal) + kind_offset));
    BindKey(page, key, key.kind == 3);
    // The id form has no ?3 and the offset form has no ?5, so each branch binds only its own
    // position.
    if (goes_on) {
      page.bindInt64ByIndex(5, cursor_.last_id);
    } else {
      page.bindInt64ByIndex(3, offset);
    }
    page.bindInt64ByIndex(4, count);
    rows = Rows(page);
    // An empty page drops the cursor. A non-empty one replaces it with this page's end, even when
    // the page was read by offset.
    cursor_.valid = !rows.empty();
    if (cursor_.valid) cursor_ = {true, key, offset + static_cast<std::int64_t>(rows.size()), rows.back().id};
  });
  if (!ok) return std::nullopt;
  return rows;
}

// The personal argument names the first member of a family. bind_rest binds whatever follows ?1
// and ?2 in that family.
std::optional<std::vector<ChatRecordRow>> ChatRecordStore::SelectRows(
    const std::string& path, const ConversationKey& key, Statement personal, std::string* error,
    const std::function<void(CppSQLite3Statement&)>& bind_rest) {
  const int kind_offset = KindOffset(key.kind);
  if (kind_offset < 0) return std::nullopt;
  std::vector<ChatRecordRow> rows;
  const bool ok = With(path, error, [&] {
    CppSQLite3Statement& select = Compiled(static_cast<Statement>(personal + kind_offset));
    BindKey(select, key, key.kind == 3);
    bind_rest(select);
    rows = Rows(select);
  });
  if (!ok) return std::nullopt;
  return rows;
}

// Newest first, counted from the newest row. For example, offset 0, count 10 gives the ten highest
// ids, empty messages included.
std::optional<std::vector<ChatRecordRow>> ChatRecordStore::Recent(const std::string& path, const ConversationKey& key,
                                                                  std::int64_t offset, std::int64_t count,
                                                                  std::string* error) {
  return SelectRows(path, key, kRecentPersonal, error, [&](CppSQLite3Statement& page) {
    page.bindInt64ByIndex(3, offset);
    page.bindInt64ByIndex(4, count);
  });
}

// The '$1%' in the personal statements sits inside quotes, so it is a literal LIKE prefix and not
// a bound parameter. The count is taken before the mark, so it reflects the rows unread before
// this call. A non-personal kind, for example kind 2 (offset 1), uses kUnreadGroup and then
// kMarkGroup.
std::int64_t ChatRecordStore::UnreadCount(const std::string& path, const ConversationKey& key, bool flag,
                                          std::string* error) {
  const int offset = KindOffset(key.kind);
  if (offset < 0) return -1;
  std::int64_t n = -1;
  const bool ok = With(path, error, [&] {
    const bool personal = key.kind == 1;
    const Statement count_sql = personal ? (flag ? kUnreadPersonalFlag : kUnreadPersonalOthers)
                                         : static_cast<Statement>(kUnreadPersonalOthers + offset);
    CppSQLite3Statement& count = Compiled(count_sql);
    BindKey(count, key, key.kind == 3);
    n = Count(count);
    if (personal && flag) return;  // "$1" rows keep their flags
    // kMarkPersonal sets read_flag on every row from the peer, whatever its prefix.
    CppSQLite3Statement& mark = Compiled(static_cast<Statement>(kMarkPersonal + offset));
    BindKey(mark, key, key.kind == 3);
    mark.execUpdate();
  });
  return ok ? n : -1;
}

// The latest received rows (send_flag=0), newest first, with no test on read_flag. For a personal
// chat it takes the union of up to count rows without the "$1" prefix and up to second_count rows
// with it. Other kinds have no ?4, so second_count is ignored.
std::optional<std::vector<ChatRecordRow>> ChatRecordStore::UnreadRecords(const std::string& path,
                                                                         const ConversationKey& key,
                                                                         std::int64_t count, std::int64_t second_count,
                                                                         std::string* error) {
  return SelectRows(path, key, kUnreadRowsPersonal, error, [&](CppSQLite3Statement& select) {
    select.bindInt64ByIndex(3, count);
    if (key.kind == 1) select.bindInt64ByIndex(4, second_count);
  });
}

// The recent-contact row is deleted for any kind, with the kind used as the contact type. Only
// kinds 1, 2, 3 and 7 then touch read flags. For enterprise, the peer is matched on dept_id alone,
// with no company.
bool ChatRecordStore::ForgetConversation(const std::string& path, int kind, std::uint64_t peer, std::string* error) {
  const int offset = KindOffset(kind);
  return With(path, error, [&] {
    CppSQLite3Statement& contact = Compiled(kContactDelete);
    contact.bindIntByIndex(1, kind);
    contact.bindInt64ByIndex(2, static_cast<std::int64_t>(peer));
    contact.execUpdate();
    if (offset < 0) return;
    Statement mark = static_cast<Statement>(kMarkPersonal + offset);
    if (kind == 3) mark = static_cast<std::int64_t>(peer) == kAllOnes ? kMarkAllEnterprise : kMarkEnterpriseDept;
    CppSQLite3Statement& update = Compiled(mark);
    // kMarkAllEnterprise has no parameters, so binding ?1 there would be out of range.
    if (mark != kMarkAllEnterprise) update.bindInt64ByIndex(1, static_cast<std::int64_t>(peer));
    update.execUpdate();
  });
}

// Looks up the row. When it is missing and add is set, it inserts the row and looks again to read
// the id it got. When the row is missing and add is not set, the result is an empty optional, the
// same as on failure.
std::optional<std::int64_t> ChatRecordStore::RecentContactId(const std::string& path, int type, std::int64_t peer,
                                                             bool add, std::string* error) {
  std::optional<std::int64_t> id;
  const bool ok = With(path, error, [&] {
    CppSQLite3Statement& select = Compiled(kContactId);
    const auto find = [&] {
      select.bindIntByIndex(1, type);
      select.bindInt64ByIndex(2, peer);
      CppSQLite3Query query = select.execQuery();
      if (!query.eof()) id = query.getInt64FieldByIndex(0);
      query.finalize();
    };
    find();
    if (id || !add) return;
    CppSQLite3Statement& insert = Compiled(kContactAdd);
    insert.bindIntByIndex(1, type);
    insert.bindInt64ByIndex(2, peer);
    insert.execUpdate();
    find();
  });
  if (!ok) return std::nullopt;
  return id;
}

// The rows come in no stated order (the select has no "order by"). The braces fill id, type,
// peer_id from columns 0, 1, 2.
std::optional<std::vector<RecentContact>> ChatRecordStore::RecentContacts(const std::string& path,
                                                                          std::string* error) {
  std::vector<RecentContact> contacts;
  const bool ok = With(path, error, [&] {
    CppSQLite3Query query = Compiled(kContactList).execQuery();
    while (!query.eof()) {
      contacts.push_back({query.getInt64FieldByIndex(0), query.getIntFieldByIndex(1), query.getInt64FieldByIndex(2)});
      query.nextRow();
    }
    query.finalize();
  });
  if (!ok) return std::nullopt;
  return contacts;
}

// Shares kContactDelete with ForgetConversation, but leaves the chat rows' read flags alone.
bool ChatRecordStore::DeleteRecentContact(const std::string& path, int type, std::int64_t peer, std::string* error) {
  return With(path, error, [&] {
    CppSQLite3Statement& remove = Compiled(kContactDelete);
    remove.bindIntByIndex(1, type);
    remove.bindInt64ByIndex(2, peer);
    remove.execUpdate();
  });
}

// Both statements take the same ?1 and ?2. For an id without a row, the update changes nothing and
// the insert adds the row.
bool ChatRecordStore::TouchCustomerService(const std::string& path, std::uint64_t id, std::int64_t now,
                                           std::string* error) {
  return With(path, error, [&] {
    for (Statement which : {kServiceTouch, kServiceAdd}) {  // the insert is ignored for a known id
      CppSQLite3Statement& statement = Compiled(which);
      statement.bindInt64ByIndex(1, static_cast<std::int64_t>(id));
      statement.bindInt64ByIndex(2, now);
      statement.execUpdate();
    }
  });
}

// Ordered by last_time ascending, so the person touched longest ago comes first. The ids come back
// as the unsigned values TouchCustomerService stored.
std::optional<std::vector<std::uint64_t>> ChatRecordStore::CustomerServices(const std::string& path,
                                                                            std::string* error) {
  std::vector<std::uint64_t> ids;
  const bool ok = With(path, error, [&] {
    CppSQLite3Query query = Compiled(kServiceList).execQuery();
    while (!query.eof()) {
      ids.push_back(static_cast<std::uint64_t>(query.getInt64FieldByIndex(0)));
      query.nextRow();
    }
    query.finalize();
  });
  if (!ok) return std::nullopt;
  return ids;
}

}  // namespace lua
