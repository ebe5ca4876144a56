/*
 * Keeps, behind one mutex, a per-user SQLite record of transferred files and of cached picture
 * paths. SetUserID (or SetUser, which first swaps the data root) makes the user's folders and
 * opens both connections. Every query then runs through OnFiles or OnImages, which return 0 with
 * no open connection and turn a raised database error into a logged 0. The tarnbookDB functions
 * forward to Library(), which a test can redirect.
 */
#include "file/tarnbookDB.h"

#include <atomic>

#include "app/store/CppSQLite3DB.h"
#include "app/store/StoreSchema.h"
#include "app/store/store_error_line.h"
#include "platform/files.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"

namespace {

// The guid is the primary key, so a second save of the same guid replaces its row; "if not exists"
// lets every login run this on an existing file.
constexpr const char* kCreateFileTable =
    "create table if not exists tb_file(guid varchar(36) primary key, path text, size integer, "
    "peer_id integer, time integer, flag integer);";

// An empty root stays empty, which makes the user paths relative to the working folder.
std::string WithSlash(std::string root) {
  if (!root.empty() && root.back() != '/') root.push_back('/');
  return root;
}

// Trailing '/' or '\\' are dropped, keeping at least one character, and what follows the last
// separator of either kind is returned: "C:\\in\\a.txt" gives "a.txt", and "docs/" gives "docs".
std::string NamePart(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  const std::size_t cut = trimmed.find_last_of("/\\");
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// Judged by the low byte, so the bit-8 "not yet seen" mark hides no kind: flag 0x104 has low byte
// 4 and counts as received; flag 1 (sent) does not.
bool IsReceived(std::uint32_t flag) {
  const std::uint32_t kind = flag & 0xFF;
  return kind == kRecordReceivedOnline || kind == kRecordReceivedOffline || kind == kRecordOfflineListed ||
         (flag & 0xFFFF) == kRecordOfflineStored;
}

}  // namespace

FileRecordLibrary::FileRecordLibrary(std::string data_root) : data_root_(WithSlash(std::move(data_root))) {}

FileRecordLibrary::~FileRecordLibrary() = default;

std::string FileRecordLibrary::GetUserPath(std::uint64_t user_id) const {
  std::scoped_lock guard(mutex_);
  return data_root_ + "Users/" + std::to_string(user_id);
}

// The lock is released before SetUserID, which takes the same non-recursive mutex again.
int FileRecordLibrary::SetUser(const std::string& data_root, std::uint64_t user_id) {
  {
    std::scoped_lock guard(mutex_);
    data_root_ = WithSlash(data_root);
  }
  return SetUserID(user_id);
}

void FileRecordLibrary::Close() {
  std::scoped_lock guard(mutex_);
  files_.reset();
  images_.reset();
  user_id_ = 0;
}

// Both connections are dropped and user_id_ is set before anything can fail, so a failed call
// leaves no open user and later calls return 0.
int FileRecordLibrary::SetUserID(std::uint64_t user_id) {
  std::scoped_lock guard(mutex_);
  files_.reset();
  images_.reset();
  user_id_ = user_id;
  const std::string folder = data_root_ + "Users/" + std::to_string(user_id);
  // Parents come first; a failed MakeFolder is accepted when PathInfo finds the path already
  // there.
  for (const std::string& path : {data_root_ + "Users", folder, folder + "/Images"}) {
    if (!platform::MakeFolder(path).ok() && !platform::PathInfo(path).ok()) {
      LOG(LS_WARNING) << "file: cannot make the record folder";
      return 0;
    }
  }
  // Both connections are opened into locals and moved in only after both succeed, so an exception
  // on the image cache leaves files_ null too.
  try {
    auto files = std::make_unique<CppSQLite3DB>();
    files->open((folder + "/filerecord.db").c_str());
    files->execUpdate(kCreateFileTable);
    auto images = std::make_unique<CppSQLite3DB>();
    images->open((folder + "/Images/imagecache.db").c_str());
    if (!images->tableExists("tb_image")) images->execUpdate(kCreateImageTable);
    files_ = std::move(files);
    images_ = std::move(images);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine("tarnbookDB::SetUserID", e);
    return 0;
  }
}

namespace {

// body() with its result, or 0 after the error line when the database raised.
template <class Body>
int Reported(const char* log_name, Body body) {
  // body's result is returned only when RunReported gives 1; any other outcome, such as a raised
  // database error, gives 0.
  int result = 0;
  return RunReported(log_name, StoreLineSink::Sensitive, [&] { result = body(); }) == 1 ? result : 0;
}

}  // namespace

int FileRecordLibrary::OnFiles(const char* log_name, const std::function<int(CppSQLite3DB&)>& body) {
  // The lock covers the whole body, so statements on one connection never interleave across
  // threads; a body must not call back into the library.
  std::scoped_lock guard(mutex_);
  if (!files_) return 0;
  return Reported(log_name, [&] { return body(*files_); });
}

int FileRecordLibrary::OnImages(const char* log_name, const std::function<int(CppSQLite3DB&, std::uint64_t)>& body) {
  std::scoped_lock guard(mutex_);
  if (!images_) return 0;
  return Reported(log_name, [&] { return body(*images_, user_id_); });
}

namespace {

// Binds the text to its "$name" parameter, with its length.
void BindText(CppSQLite3Statement& statement, const char* name, const std::string& text) {
  statement.bindText(name, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

int FileRecordLibrary::SaveFilePathDB(std::uint64_t size, const std::string& path, const std::string& guid,
                                      std::uint64_t peer_id, std::uint64_t time_s, std::uint32_t kind) {
  if (guid.empty()) return 0;
  return OnFiles("tarnbookDB::SaveFilePathDB", [&](CppSQLite3DB& db) {
    CppSQLite3Statement insert = db.compileStatement(
        "insert or replace into tb_file(guid,path,size,peer_id,time,flag) "
        "values($guid,$path,$size,$peer,$time,$flag);");
    BindText(insert, "$guid", guid);
    BindText(insert, "$path", path);
    insert.bindUInt64("$size", size);
    insert.bindUInt64("$peer", peer_id);
    insert.bindUInt64("$time", time_s);
    insert.bindInt64("$flag", kind);
    // execUpdate counts changed rows, so a guid with no row also gives 0 here and in the update
    // and delete below.
    return insert.execUpdate() == 1 ? 1 : 0;
  });
}

int FileRecordLibrary::UpdateFileTimeFlagDB(const std::string& guid, std::uint64_t time_s, std::uint32_t flag) {
  return OnFiles("tarnbookDB::UpdateFileTimeFlagDB", [&](CppSQLite3DB& db) {
    CppSQLite3Statement update = db.compileStatement("update tb_file set time=$time, flag=$flag where guid=$guid;");
    update.bindUInt64("$time", time_s);
    update.bindInt64("$flag", flag);
    BindText(update, "$guid", guid);
    return update.execUpdate() == 1 ? 1 : 0;
  });
}

int FileRecordLibrary::DeleteFileFromDB(const std::string& guid) {
  return OnFiles("tarnbookDB::DeleteFileFromDB", [&](CppSQLite3DB& db) {
    CppSQLite3Statement remove = db.compileStatement("delete from tb_file where guid=$guid;");
    BindText(remove, "$guid", guid);
    return remove.execUpdate() == 1 ? 1 : 0;
  });
}

int FileRecordLibrary::GetFileListFromDB(std::map<std::string, std::uint32_t>* flags) {
  flags->clear();
  const int ok = OnFiles("tarnbookDB::GetFileListFromDB", [&](CppSQLite3DB& db) {
    CppSQLite3Query rows = db.execQuery("select guid, flag from tb_file;");
    for (; !rows.eof(); rows.nextRow()) {
      (*flags)[rows.getStringFieldByIndex(0)] = static_cast<std::uint32_t>(rows.getInt64FieldByIndex(1));
    }
    return 1;
  });
  if (ok == 0) flags->clear();  // nothing half-read
  return ok;
}

int FileRecordLibrary::GetFileListFromDB(std::uint64_t reference_s, int limit, bool received_only,
                                         std::vector<FileRecord>* out) {
  out->clear();
  const int ok = OnFiles("tarnbookDB::GetFileListFromDB", [&](CppSQLite3DB& db) {
    // rowid breaks ties within one second, putting the later-inserted row first.
    CppSQLite3Query rows =
        db.execQuery("select guid, path, size, peer_id, time, flag from tb_file order by time desc, rowid desc;");
    for (; !rows.eof(); rows.nextRow()) {
      FileRecord record;
      record.guid = rows.getStringFieldByIndex(0);
      record.full_path = rows.getStringFieldByIndex(1);
      record.name = NamePart(record.full_path);
      record.size = static_cast<std::uint64_t>(rows.getInt64FieldByIndex(2));
      record.peer_id = static_cast<std::uint64_t>(rows.getInt64FieldByIndex(3));
      record.time_s = static_cast<std::uint64_t>(rows.getInt64FieldByIndex(4));
      record.flag = static_cast<std::uint32_t>(rows.getInt64FieldByIndex(5));
      // With time_s 1000, the entry is dropped once reference_s exceeds 605800 (1000 + 604800); at
      // exactly 605800 it is still listed.
      const bool expired = (record.flag & 0xFF) == kRecordOfflineListed &&
                           record.time_s + FileRecordLibrary::kOfflineKeepSeconds < reference_s;
      if (expired || (received_only && !IsReceived(record.flag))) continue;
      out->push_back(std::move(record));
      // limit counts kept records only; 0 or a negative limit lists all.
      if (limit > 0 && out->size() >= static_cast<std::size_t>(limit)) break;
    }
    return 1;
  });
  if (ok == 0) out->clear();
  return ok;
}

// Cleared first, so on any 0 result the caller sees an empty path.
int FileRecordLibrary::QueryImagePath(const std::string& guid, std::string* path, std::uint64_t own_id) {
  path->clear();
  return OnImages("tarnbookDB::QueryImagePath", [&](CppSQLite3DB& db, std::uint64_t user_id) {
    // A caller whose own_id is not the opened user's id gets 0 with no query.
    if (own_id != user_id) return 0;
    CppSQLite3Statement select = db.compileStatement("select path from tb_image where guid=$guid;");
    BindText(select, "$guid", guid);
    CppSQLite3Query row = select.execQuery();
    if (row.eof()) return 0;
    std::string found = row.getStringFieldByIndex(0);
    // The capacity counts the NUL: a 779-character path is returned, a 780-character or empty one
    // counts as unknown.
    if (found.empty() || found.size() >= FileRecordLibrary::kImagePathCapacity) return 0;
    *path = std::move(found);
    return 1;
  });
}

int FileRecordLibrary::SavePicPathDB(const std::string& guid, const std::string& path) {
  if (guid.empty() || path.empty()) return 0;
  return OnImages("tarnbookDB::SavePicPathDB", [&](CppSQLite3DB& db, std::uint64_t) {
    CppSQLite3Statement insert = db.compileStatement("insert or replace into tb_image(guid,path) values($guid,$path);");
    BindText(insert, "$guid", guid);
    BindText(insert, "$path", path);
    return insert.execUpdate() == 1 ? 1 : 0;
  });
}


namespace tarnbookDB {

namespace {
std::atomic<FileRecordLibrary*> g_test_library{nullptr};
}  // namespace

// The test pointer is read on every call; the process library is built only by the first call that
// finds none set.
FileRecordLibrary& Library() {
  if (FileRecordLibrary* library = g_test_library.load()) return *library;
  static FileRecordLibrary process_library(talk_base::GetDataRootA());
  return process_library;
}

// The caller keeps ownership and must keep the library alive while it is set; null sends calls
// back to the process library.
void SetLibraryForTesting(FileRecordLibrary* library) { g_test_library.store(library); }

int SetUserID(std::uint64_t user_id) { return Library().SetUserID(user_id); }
std::string GetUserPathW(std::uint64_t user_id) { return Library().GetUserPath(user_id); }
int SaveFilePathDB(std::uint64_t size, const std::string& path, const std::string& guid, std::uint64_t peer_id,
                   std::uint64_t time_s, std::uint32_t kind) {
  return Library().SaveFilePathDB(size, path, guid, peer_id, time_s, kind);
}
int UpdateFileTimeFlagDB(const std::string& guid, std::uint64_t time_s, std::uint32_t flag) {
  return Library().UpdateFileTimeFlagDB(guid, time_s, flag);
}
int DeleteFileFromDB(const std::string& guid) { return Library().DeleteFileFromDB(guid); }
int GetFileListFromDB(std::map<std::string, std::uint32_t>* flags) { return Library().GetFileListFromDB(flags); }
int GetFileListFromDB(std::uint64_t reference_s, int limit, bool received_only, std::vector<FileRecord>* out) {
  return Library().GetFileListFromDB(reference_s, limit, received_only, out);
}
int QueryImagePath(const std::string& guid, std::string* path, std::uint64_t own_id) {
  return Library().QueryImagePath(guid, path, own_id);
}
int SavePicPathDB(const std::string& guid, const std::string& path) { return Library().SavePicPathDB(guid, path); }

}  // namespace tarnbookDB
