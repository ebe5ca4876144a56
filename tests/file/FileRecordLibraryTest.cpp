/*
 * Checks FileRecordLibrary through the tarnbookDB free functions. InstalledLibrary points those
 * functions at one library rooted in a temporary folder and restores the process's on destruction.
 * The tests cover per-user transfer records (saving, updating flags, filtered listing, deleting),
 * picture paths kept in the user's imagecache.db, and a login hook that turns the store on and
 * off.
 */
#include "file/tarnbookDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/store/OrvaneSqlite.h"
#include "file/file_login_hook.h"
#include "platform/files.h"
#include "tests/support/TempDir.h"

using test_support::TempDir;

namespace {

// The calls go to this library while it lives, then back to the process's.
struct InstalledLibrary {
  // Installed in the constructor, so every tarnbookDB call in the test's body reaches this
  // library.
  explicit InstalledLibrary(const std::string& root) : library(root) { tarnbookDB::SetLibraryForTesting(&library); }
  // Resetting to nullptr sends later calls back to the process's own library instead of a
  // destroyed one.
  ~InstalledLibrary() { tarnbookDB::SetLibraryForTesting(nullptr); }
  FileRecordLibrary library;
};

}  // namespace

TEST(FileRecordLibrary, KeepsTransfersAndListsThemBack) {
  TempDir dir;
  InstalledLibrary installed(dir.path());
  FileRecordLibrary& library = installed.library;
  // Before SetUserID the save does nothing and returns 0.
  EXPECT_EQ(tarnbookDB::SaveFilePathDB(1, "/a", "g0", 2, 3, kRecordSent), 0) << "no user yet";
  ASSERT_EQ(library.SetUserID(42), 1);

  EXPECT_EQ(tarnbookDB::SaveFilePathDB(100, "/home/u/Documents/report.pdf", "g1", 7, 1000, kRecordSent), 1);
  EXPECT_EQ(
      tarnbookDB::SaveFilePathDB(200, "/home/u/Downloads/photo's \"best\".jpg", "g2", 8, 2000, kRecordReceivedOnline),
      1);
  // The extra 0x100 bit is gone after the update: the flags map below reads 4 for g3.
  EXPECT_EQ(tarnbookDB::SaveFilePathDB(300, "offline.zip", "g3", 9, 10, kRecordOfflineListed | 0x100), 1);
  EXPECT_EQ(tarnbookDB::UpdateFileTimeFlagDB("g3", 3000, kRecordOfflineListed), 1);
  // An unknown guid updates nothing and gives 0.
  EXPECT_EQ(tarnbookDB::UpdateFileTimeFlagDB("missing", 1, 1), 0);

  std::map<std::string, std::uint32_t> flags;
  ASSERT_EQ(tarnbookDB::GetFileListFromDB(&flags), 1);
  EXPECT_EQ(flags, (std::map<std::string, std::uint32_t>{{"g1", 1}, {"g2", 2}, {"g3", 4}}));

  std::vector<FileRecord> records;
  // Arguments: the current time, a count (0 gave all three), received only, and the output.
  ASSERT_EQ(tarnbookDB::GetFileListFromDB(3000, 0, false, &records), 1);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].guid, "g3");  // newest first
  EXPECT_EQ(records[1].name, "photo's \"best\".jpg");
  EXPECT_EQ(records[1].full_path, "/home/u/Downloads/photo's \"best\".jpg");
  // The first argument of SaveFilePathDB is kept as size, and the name is the last path part with
  // its quotes kept.
  EXPECT_EQ(records[1].size, 200u);
  EXPECT_EQ(records[1].peer_id, 8u);
  EXPECT_EQ(records[2].time_s, 1000u);

  ASSERT_EQ(tarnbookDB::GetFileListFromDB(3000, 0, true, &records), 1);
  EXPECT_EQ(records.size(), 2u) << "received only";
  // With the time past g3's keep window g3 drops out, and the count of 1 leaves the newer of g1
  // and g2.
  ASSERT_EQ(tarnbookDB::GetFileListFromDB(3000 + FileRecordLibrary::kOfflineKeepSeconds + 1, 1, false, &records), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].guid, "g2") << "an offline entry older than a week is left out; at most one";

  EXPECT_EQ(tarnbookDB::DeleteFileFromDB("g2"), 1);
  EXPECT_EQ(tarnbookDB::DeleteFileFromDB("g2"), 0);
  ASSERT_EQ(tarnbookDB::GetFileListFromDB(&flags), 1);
  EXPECT_EQ(flags.count("g2"), 0u);

  // Another user sees records of his own only.
  ASSERT_EQ(library.SetUserID(43), 1);
  ASSERT_EQ(tarnbookDB::GetFileListFromDB(&flags), 1);
  EXPECT_TRUE(flags.empty());
}

TEST(FileRecordLibrary, PicturesLiveInTheUsersImageCache) {
  TempDir dir;
  const std::string images = dir.Join("Users/42/Images");
  InstalledLibrary installed(dir.path());
  FileRecordLibrary& library = installed.library;
  ASSERT_EQ(library.SetUserID(42), 1);
  EXPECT_EQ(library.GetUserPath(42), dir.Join("Users/42"));

  std::string path;
  // Nothing is saved yet, so the lookup fails with 0.
  EXPECT_EQ(tarnbookDB::QueryImagePath("pic", &path, 42), 0);
  EXPECT_EQ(tarnbookDB::SavePicPathDB("pic", images + "/pic.png"), 1);
  EXPECT_EQ(tarnbookDB::QueryImagePath("pic", &path, 42), 1);
  EXPECT_EQ(path, images + "/pic.png");
  EXPECT_EQ(tarnbookDB::QueryImagePath("pic", &path, 43), 0) << "another user's question";
  EXPECT_EQ(tarnbookDB::SavePicPathDB("long", std::string(780, 'p')), 1);
  // The 780-byte path is saved, but the lookup refuses to return it.
  EXPECT_EQ(tarnbookDB::QueryImagePath("long", &path, 42), 0) << "a path the caller's buffer cannot hold";

  // The row sits in the store's own image cache, where the picture code finds it too.
  sqlite3* db = nullptr;
  // Opened read-only and straight from disk, so the row is checked where other code would look for
  // it.
  ASSERT_EQ(sqlite3_open_v2((images + "/imagecache.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select path from tb_image where guid='pic';", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), images + "/pic.png");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(FileRecordLibrary, FollowsTheLoginThroughItsHook) {
  TempDir dir;
  OrvaneSqlite store(dir.path());
  const LoginCompletionHook hook = FileRecordLoginHook(&store);
  // This test installs no library, so the calls reach the process's one, which has no user until
  // the hook runs.
  EXPECT_EQ(tarnbookDB::SavePicPathDB("pic", "/p.png"), 0) << "no one logged in";
  hook.once_per_login(42);
  EXPECT_EQ(tarnbookDB::SavePicPathDB("pic", "/p.png"), 1);
  EXPECT_EQ(tarnbookDB::GetUserPathW(42), dir.Join("Users/42"));
  // The first login also creates the user's image cache file.
  EXPECT_TRUE(platform::PathInfo(dir.Join("Users/42/Images/imagecache.db")).ok());
  hook.log_out();
  std::string path;
  // After log_out the saved row is no longer found and saves are refused again.
  EXPECT_EQ(tarnbookDB::QueryImagePath("pic", &path, 42), 0);
  EXPECT_EQ(tarnbookDB::SavePicPathDB("pic", "/p.png"), 0);
}
