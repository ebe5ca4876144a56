// The record of every file sent and received and of every chat picture's path: a small
// SQLite store of the current user's ("filerecord.db" in the user's folder) and the
// user's picture cache ("Images/imagecache.db", table tb_image). FileRecordLibrary holds
// a user's connections and makes the calls with their SQL; the functions of tarnbookDB
// make the same calls on the one library of the process. A file manager given a library
// of its own (a second client in a test's process) has its transfers use that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CppSQLite3DB;

// Record kinds the transfers store.
enum FileRecordKind : int {
  kRecordSent = 1,
  kRecordReceivedOnline = 2,
  kRecordReceivedOffline = 3,
  kRecordOfflineListed = 4,     // an entry of the offline-file list
  kRecordOfflineStored = 260,   // an offline upload the server stored
};

struct FileRecord {
  std::string guid;
  std::string name;       // the file part of full_path
  std::string full_path;  // UTF-8
  std::uint64_t size = 0;
  std::uint64_t peer_id = 0;
  std::uint64_t time_s = 0;  // seconds since 1970
  std::uint32_t flag = 0;    // the kind, with bit 8 for a listed entry not yet seen
};

// The state behind the tarnbookDB calls: the data root, the current user and the user's
// two connections. Any thread: every use of them takes the library's lock, and the calls
// fail (0) before SetUserID.
class FileRecordLibrary {
 public:
  static constexpr std::size_t kImagePathCapacity = 780;  // what a picture path must fit, with its NUL
  static constexpr std::uint64_t kOfflineKeepSeconds = 604800;

  explicit FileRecordLibrary(std::string data_root);
  ~FileRecordLibrary();
  FileRecordLibrary(const FileRecordLibrary&) = delete;
  FileRecordLibrary& operator=(const FileRecordLibrary&) = delete;

  // Opens (making when missing) the user's two databases; 1 or 0.
  int SetUserID(std::uint64_t user_id);
  // The same under another data root (the store's, when it is not the process's).
  int SetUser(const std::string& data_root, std::uint64_t user_id);
  // The user logged out: every call fails until the next SetUserID.
  void Close();
  // <data root>/Users/<id>: where the user's pictures ("Images") lie.
  std::string GetUserPath(std::uint64_t user_id) const;

  // Stores or replaces the record of a guid; 0 on failure.
  int SaveFilePathDB(std::uint64_t size, const std::string& path, const std::string& guid, std::uint64_t peer_id,
                     std::uint64_t time_s, std::uint32_t kind);
  int UpdateFileTimeFlagDB(const std::string& guid, std::uint64_t time_s, std::uint32_t flag);
  int DeleteFileFromDB(const std::string& guid);
  // Every stored guid and its flag word; 0 on failure.
  int GetFileListFromDB(std::map<std::string, std::uint32_t>* flags);
  // The records for the UI's list, newest first: offline entries (flag low byte 4) whose
  // time plus 7 days is earlier than reference_s are left out; at most `limit` (0: all),
  // and only received records when received_only. 0 on failure.
  int GetFileListFromDB(std::uint64_t reference_s, int limit, bool received_only, std::vector<FileRecord>* out);
  // Non-zero when the picture is known: its path in *path (a path that would not fit the
  // caller's 780-byte buffer counts as unknown).
  int QueryImagePath(const std::string& guid, std::string* path, std::uint64_t own_id);
  int SavePicPathDB(const std::string& guid, const std::string& path);

 private:
  // body(filerecord.db) under the lock, and its result; 0 with no user, or after the
  // error line named log_name when the database raised.
  int OnFiles(const char* log_name, const std::function<int(CppSQLite3DB&)>& body);
  // body(imagecache.db, the current user's id) the same way.
  int OnImages(const char* log_name, const std::function<int(CppSQLite3DB&, std::uint64_t)>& body);

  mutable std::mutex mutex_;
  std::string data_root_;  // ends with '/'
  std::uint64_t user_id_ = 0;
  std::unique_ptr<CppSQLite3DB> files_;   // null until SetUserID
  std::unique_ptr<CppSQLite3DB> images_;
};

namespace tarnbookDB {

// The process's library, over the data root; tests may put one of their own in.
FileRecordLibrary& Library();
void SetLibraryForTesting(FileRecordLibrary* library);  // null: back to the process's

// The library's calls, on the process's library.
int SetUserID(std::uint64_t user_id);
std::string GetUserPathW(std::uint64_t user_id);
int SaveFilePathDB(std::uint64_t size, const std::string& path, const std::string& guid, std::uint64_t peer_id,
                   std::uint64_t time_s, std::uint32_t kind);
int UpdateFileTimeFlagDB(const std::string& guid, std::uint64_t time_s, std::uint32_t flag);
int DeleteFileFromDB(const std::string& guid);
int GetFileListFromDB(std::map<std::string, std::uint32_t>* flags);
int GetFileListFromDB(std::uint64_t reference_s, int limit, bool received_only, std::vector<FileRecord>* out);
int QueryImagePath(const std::string& guid, std::string* path, std::uint64_t own_id);
int SavePicPathDB(const std::string& guid, const std::string& path);

}  // namespace tarnbookDB
