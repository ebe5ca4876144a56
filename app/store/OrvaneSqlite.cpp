#include "app/store/OrvaneSqlite.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "app/store/StoreSchema.h"
#include "platform/error_numbers.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"

namespace {

// True only when the path is known not to exist; any other failure counts as present.
bool IsAbsent(const std::string& path) {
  const platform::Result<platform::FileInfo> info = platform::PathInfo(path);
  if (info.ok()) return false;
  const int code = info.status().code();
  return code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound;
}

// Creates the folder when it is absent; a failure shows when the file inside is opened.
void MakeFolder(const std::string& path) { (void)platform::MakeFolder(path); }

// Saved passwords live in loginfo.db: its folder and the file are the owner's only.
void MakePrivateFolder(const std::string& path) { (void)platform::MakePrivateFolder(path); }
void CreatePrivateFileIfAbsent(const std::string& path) { (void)platform::CreateNewFile(path, 0600); }

// loginfo.db keeps, as its user version, the schema cookie it had when its table and index
// were last found whole. While the two agree nobody has changed the schema since, and a
// start reads two pragmas instead of looking the table up and making the index. Any
// change to the schema moves the cookie, so a file that lost its table or index, one an
// older client made, and a new one get the whole check.
bool LoginDbUnchangedSinceChecked(CppSQLite3DB& db) {
  const int cookie = db.execScalar("pragma schema_version;");
  return cookie != 0 && db.execScalar("pragma user_version;") == cookie;
}

void MarkLoginDbChecked(CppSQLite3DB& db) {
  try {
    const int cookie = db.execScalar("pragma schema_version;");
    db.execUpdate(("pragma user_version=" + std::to_string(cookie) + ";").c_str());
  } catch (const CppSQLite3Exception&) {
    // A file we may read but not write is whole all the same: the next start checks again.
  }
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

OrvaneSqlite& OrvaneSqlite::instance() {
  static OrvaneSqlite store;  // made once even when two threads ask first together
  return store;
}

OrvaneSqlite::OrvaneSqlite() : OrvaneSqlite(talk_base::GetDataRootA()) {}

OrvaneSqlite::OrvaneSqlite(std::string data_root)
    : data_root_(WithTrailingSlash(std::move(data_root))),
      common_db_path_(data_root_ + "Users/All Users/common.db"),
      login_db_path_(data_root_ + "Users/All Users/loginfo.db") {
  checkLoginDB();
}

OrvaneSqlite::~OrvaneSqlite() = default;

void OrvaneSqlite::SetCurrentUserSource(std::function<std::uint64_t()> source) {
  std::scoped_lock guard(fields_mutex_);
  current_user_ = std::move(source);
}

std::uint64_t OrvaneSqlite::CurrentUserId() const {
  std::function<std::uint64_t()> source;
  {
    std::scoped_lock guard(fields_mutex_);
    source = current_user_;
  }
  return source ? source() : 0;
}

std::string OrvaneSqlite::GetDataRoot() const {
  std::scoped_lock guard(fields_mutex_);
  return data_root_;
}

std::string OrvaneSqlite::GetUserDbPath() const {
  std::scoped_lock guard(fields_mutex_);
  return user_db_path_;
}

std::string OrvaneSqlite::GetCommonDbPath() const {
  std::scoped_lock guard(fields_mutex_);
  return common_db_path_;
}

std::string OrvaneSqlite::GetLoginDbPath() const {
  std::scoped_lock guard(fields_mutex_);
  return login_db_path_;
}

std::string OrvaneSqlite::GetImageDbPath() const {
  std::scoped_lock guard(fields_mutex_);
  return image_db_path_;
}

std::string OrvaneSqlite::UserFolder(std::uint64_t user_id) const {
  const std::string root = GetDataRoot();
  MakeFolder(root + "Users");
  const std::string folder = root + "Users/" + std::to_string(user_id) + "/";
  MakeFolder(folder);
  return folder;
}

int OrvaneSqlite::checkLoginDB() {
  const std::string root = GetDataRoot();
  MakeFolder(root + "Users");
  MakePrivateFolder(root + "Users/All Users");
  const std::string path = root + "Users/All Users/loginfo.db";
  {
    std::scoped_lock guard(fields_mutex_);
    login_db_path_ = path;
  }
  try {
    CppSQLite3DB db;
    OpenLoginDb(db);
    if (LoginDbUnchangedSinceChecked(db)) return 1;
    if (!db.tableExists("ov_login_info")) db.execUpdate(kCreateLoginInfoTable);
    db.execUpdate(kCreateLoginInfoIndex);
    MarkLoginDbChecked(db);
    db.close();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::checkLoginDB", e, StoreLineSink::DebugOutput);
    return 0;
  }
}

SavedLoginConnection& OrvaneSqlite::KeptLoginDb() {
  if (!login_db_) {
    auto login = std::make_unique<SavedLoginConnection>();
    OpenLoginDb(login->db);  // a failure raises and leaves nothing kept: the next call tries again
    login_db_ = std::move(login);
  }
  return *login_db_;
}

void OrvaneSqlite::OpenLoginDb(CppSQLite3DB& db) const {
  const std::string path = GetLoginDbPath();
  CreatePrivateFileIfAbsent(path);  // SQLite would make it readable by everybody
  db.open(path.c_str());
}

namespace {

std::set<std::string> TableNames(CppSQLite3DB& db) {
  std::set<std::string> names;
  for (CppSQLite3Query q = db.execQuery("select name from sqlite_master where type='table';"); !q.eof();
       q.nextRow()) {
    names.emplace(q.getStringFieldByIndex(0));
  }
  return names;
}

// The tables the schema script makes, learnt by running it on a database in memory, so
// the check follows the script as it grows.
std::set<std::string> SchemaTables(const std::string& script) {
  CppSQLite3DB scratch;
  scratch.open(":memory:");
  scratch.execUpdate(script.c_str());
  return TableNames(scratch);
}

void NeedUser(std::uint64_t user_id) {
  // Without a known user there is no database to open: id 0 would make Users/0/0.db.
  if (user_id == 0) throw CppSQLite3Exception(CPPSQLITE_ERROR, "No current user");
}

}  // namespace

int OrvaneSqlite::checkUserDB() {
  try {
    const std::uint64_t user_id = CurrentUserId();
    NeedUser(user_id);
    const std::string uid = std::to_string(user_id);
    const std::string path = UserFolder(user_id) + uid + ".db";
    {
      std::scoped_lock guard(fields_mutex_);
      user_db_path_ = path;
    }
    const std::optional<std::string_view> script = platform::FindResourceText(kUserSchemaType, kUserSchemaId);
    if (!script) throw CppSQLite3Exception(CPPSQLITE_ERROR, "User schema resource missing");
    const std::string text(*script);
    CppSQLite3DB db;
    db.open(path.c_str());
    const std::set<std::string> before = TableNames(db);
    const std::set<std::string> wanted = SchemaTables(text);
    // Always run the script: its statements skip tables that exist, so a database that
    // lost a table, or predates one, gets it back without losing any row.
    SqlTransaction tx(db);
    db.execUpdate(text.c_str());
    tx.Commit();
    // Cached lists are trusted only when every table of the script was there before.
    return std::includes(before.begin(), before.end(), wanted.begin(), wanted.end()) ? 1 : 0;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::checkUserDB", e, StoreLineSink::DebugOutput);
    return 0;
  }
}

int OrvaneSqlite::checkImageDB() {
  try {
    const std::uint64_t user_id = CurrentUserId();
    NeedUser(user_id);
    const std::string folder = UserFolder(user_id) + "Images/";
    MakeFolder(folder);
    const std::string path = folder + "imagecache.db";
    {
      std::scoped_lock guard(fields_mutex_);
      image_db_path_ = path;
    }
    if (IsAbsent(path)) {
      CppSQLite3DB db;
      db.open(path.c_str());
      db.execUpdate(kCreateImageTable);
    }
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::checkImageDB", e, StoreLineSink::DebugOutput);
    return 0;
  }
}

int OrvaneSqlite::Initialize() {
  talk_base::ScopedCriticalLock guard(lock_);
  const int set_up = checkUserDB();
  checkImageDB();
  try {
    NeedUser(CurrentUserId());
    user_db_.open(GetUserDbPath().c_str());
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::Initialize", e, StoreLineSink::Error);
    return 0;
  }
  return set_up;
}

void OrvaneSqlite::Uninitialize() {
  talk_base::ScopedCriticalLock guard(lock_);
  LOG(LS_INFO) << "sqlite uninitialize complete";
}

int OrvaneSqlite::EnsureBroadcastTable() {
  talk_base::ScopedCriticalLock guard(lock_);
  try {
    if (!user_db_.tableExists("ov_enterprsie_broadcast_notice")) user_db_.execUpdate(kCreateBroadcastTable);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("OrvaneSqlite::SaveCachedLists", e);
    return 0;
  }
}
