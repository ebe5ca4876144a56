// The main object's logins, its calls with and without a login, the chat-record
// database, the user's folders at the login answer, and the process-wide identity.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/main_object/LoginSession.h"
#include "app/main_object/current_login.h"
#include "app/services/OvServer.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/SavedLogins.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "tests/rig/StartedClient.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::ServerDirectory;

// directory is declared before main, so it is built first and is ready when main's constructor
// receives it. The default port 1 is for tests that never open a connection.
struct Plain {
  BuildConfig directory;
  MainDll main;
  explicit Plain(std::uint16_t port = 1) : directory(141, "3.2", ServerDirectory(port)), main(directory) {}
};

// GetInstance returns the MainDll only between its construction and destruction, and nullptr
// before and after.
TEST(MainDll, IsPublishedFromItsConstructionToItsEnd) {
  EXPECT_EQ(MainDll::GetInstance(), nullptr);
  {
    Plain p;
    EXPECT_EQ(MainDll::GetInstance(), &p.main);
  }
  EXPECT_EQ(MainDll::GetInstance(), nullptr);
}

// Before any login, the service getters give nullptr and the service calls give 0 or false.
// IsLoggedIn still starts true, and only LogOut turns it false.
TEST(MainDll, WithoutALoginCallsThatNeedServicesFail) {
  Plain p;
  EXPECT_EQ(p.main.GetUserService(), nullptr);
  EXPECT_EQ(p.main.UserServiceCall(5), 0);
  EXPECT_EQ(p.main.UserServiceCall2(5), 0);
  EXPECT_FALSE(p.main.IsEnterpriseReady());
  EXPECT_EQ(p.main.SendEnterpriseNotice(), 0);
  p.main.RequestUserRecord(5, false);
  EXPECT_EQ(p.main.RequestOfflineFiles(), 1);
  EXPECT_TRUE(p.main.IsLoggedIn());
  EXPECT_EQ(p.main.StopClient(), 0) << "no window to title yet";
  EXPECT_EQ(p.main.LogOut(), 1);
  EXPECT_FALSE(p.main.IsLoggedIn());
  platform::WindowMessage msg;
  // LogOut posts a quit to this thread's queue, and GetThreadMessage takes it here.
  EXPECT_EQ(platform::GetThreadMessage(&msg, 0, 0), platform::MessageTake::Quit) << "log-out ends the loop";
}

// The fake server records connections. A re-login must close the first login's open connection,
// bringing the count back to zero.
TEST(MainDll, ASecondLoginDestroysTheFirstWithItsConnections) {
  test_support::FakeServiceServer server;
  Plain p(server.port());
  p.main.Login(7, "first", 1);
  UserService* first = p.main.GetUserService();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(p.main.GetGroupService(), nullptr);
  ASSERT_NE(p.main.GetEnterpriseService(), nullptr);
  ASSERT_NE(p.main.GetDiscussService(), nullptr);
  // Reconnect must return non-zero and one connection must reach the server before the re-login.
  // Without this, WaitForClosed(0) would pass trivially.
  ASSERT_NE(p.main.GetMainServer()->Reconnect(), 0);
  ASSERT_TRUE(server.WaitForConnections(1));
  p.main.Login(8, "second", 2);
  EXPECT_TRUE(server.WaitForClosed(0));
  EXPECT_NE(p.main.GetUserService(), nullptr);
  // The identity and the process-wide current user id both follow the newest login: 8, mode 2,
  // text "second".
  const LoginIdentity who = p.main.GetLoginIdentity();
  EXPECT_EQ(who.user_id, 8u);
  EXPECT_EQ(GetCurrentUserId(), 8u);
  EXPECT_EQ(who.mode, 2);
  EXPECT_EQ(who.text, "second");
}

// The identity is the login's own: a guest login after a user's carries none of that
// user's id, mode or text, and no login leaves none behind.
TEST(MainDll, AGuestLoginKeepsNothingOfTheLoginBefore) {
  Plain p;
  EXPECT_EQ(p.main.GetLoginIdentity().user_id, 0u);
  // The login text is stored in at most 40 bytes, so 41 'x' come back as 40.
  p.main.Login(9, std::string(41, 'x'), 1);
  EXPECT_EQ(p.main.GetLoginIdentity().text, std::string(40, 'x')) << "cut to 40 bytes";
  // A guest login zeroes the id, sets kGuestLoginMode and empties the text. It still creates a
  // user service.
  p.main.ExperienceLogin();
  EXPECT_EQ(GetCurrentUserId(), 0u);
  const LoginIdentity guest = p.main.GetLoginIdentity();
  EXPECT_EQ(guest.user_id, 0u);
  EXPECT_EQ(guest.mode, kGuestLoginMode);
  EXPECT_EQ(guest.text, "");
  EXPECT_NE(p.main.GetUserService(), nullptr);
}

// Another thread's lend of the user service holds a re-login's destruction of the old
// login back: the borrower goes on using the service while the old login goes.
TEST(MainDll, ALentUserServiceOutlivesTheReLoginThatDropsIt) {
  // LogCapture lets the test see the old login's destructor begin ("Enter MainDll::~Private") and
  // finish ("Leave").
  test_support::LogCapture log;
  Plain p;
  p.main.Login(7, "first", 1);
  std::atomic<bool> lent{false};
  std::atomic<bool> gone_while_lent{false};
  // The borrower holds the lend until the re-login has begun destroying the old login. It then
  // keeps using the service, and records whether the destructor finished during that time.
  std::thread borrower([&] {
    p.main.WithUserService([&](UserService& user) {
      lent.store(true);
      test_support::WaitUntil([&] { return log.Contains("Enter MainDll::~Private"); }, test_support::PollStep());
      for (int i = 0; i < 2000; ++i) {
        user.UserExists(5);
        if (log.Contains("Leave MainDll::~Private")) gone_while_lent.store(true);
      }
    });
  });
  // ASSERT runs only after join, because an early return would destroy a still-joinable
  // std::thread, which calls std::terminate.
  const bool lend_began = test_support::WaitUntil([&] { return lent.load(); }, test_support::PollStep());
  // The re-login blocks in the old login's destructor until the borrower's lend ends.
  p.main.Login(8, "second", 1);
  borrower.join();
  ASSERT_TRUE(lend_began);
  EXPECT_FALSE(gone_while_lent.load());
  EXPECT_TRUE(log.Contains("Leave MainDll::~Private")) << "the old login went once the lend ended";
  EXPECT_EQ(p.main.GetLoginIdentity().user_id, 8u);
  SetCurrentUserId(0);
}

// StopClient returns 1 once a main window exists, unlike the 0 it gives with none. The window
// title "4711" is replaced by "ORVANEWND".
TEST(MainDll, StopClientClearsTheListFlagsAndTitlesTheWindowLoggedOut) {
  test_support::ScopedRuntimeDir runtime;
  Plain p;
  auto window = platform::CreateMessageWindow({"OrvaneWnd", "OrvaneMainWnd", nullptr, false});
  ASSERT_TRUE(window.ok());
  p.main.SetMainWindow(window.value());
  platform::SetWindowTitle(window.value(), "4711");
  for (std::size_t i = 0; i < 5; ++i) p.main.SetGateFlag(i, 1);
  EXPECT_EQ(p.main.StopClient(), 1);
  EXPECT_EQ(platform::WindowTitle(window.value()), "ORVANEWND");
  const std::vector<std::uint32_t> flags = {p.main.GateFlag(0), p.main.GateFlag(1), p.main.GateFlag(2),
                                            p.main.GateFlag(3), p.main.GateFlag(4)};
  // StopClient clears gate flags 1 to 3, and flags 0 and 4 keep their 1.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{1, 0, 0, 0, 1}));
  platform::DestroyWindow(window.value());
}

std::vector<std::string> ChatTables(const std::string& path) {
  CppSQLite3DB db;
  db.open(path.c_str());
  std::vector<std::string> names;
  // In LIKE, '_' matches any single character, so 'ov_%' matches every name that starts with "ov"
  // followed by at least one more character.
  CppSQLite3Query q = db.execQuery("select name from sqlite_master where type='table' and name like 'ov_%' order by name;");
  for (; !q.eof(); q.nextRow()) names.emplace_back(q.getStringFieldByIndex(0));
  return names;
}

// The database path is built from the root, "Users", the current user id, and
// "Chat/chatrecord.db". The missing folders are created along the way.
TEST(MainDll, TheChatRecordDatabaseIsMadeWithItsFolderAndKeptOnTheNextLogin) {
  test_support::TempDir root;
  Plain p;
  SetCurrentUserId(31337);
  p.main.OpenChatRecordDb(root.path());
  const std::string path = root.path() + "/Users/31337/Chat/chatrecord.db";
  EXPECT_EQ(p.main.GetChatRecordPath(), path);
  const std::vector<std::string> six = {"ov_chat_discuss", "ov_chat_enterprise", "ov_chat_group",
                                        "ov_chat_personal", "ov_customer_service", "ov_recent_contacts"};
  EXPECT_EQ(ChatTables(path), six);
  {
    CppSQLite3DB db;
    db.open(path.c_str());
    db.execUpdate("insert into ov_recent_contacts(type, peerid) values(1, 5);");
  }
  // Opening again must keep the existing file. A count of 1 shows the inserted row survived, so
  // the tables were not dropped or recreated.
  p.main.OpenChatRecordDb(root.path());
  CppSQLite3DB db;
  db.open(path.c_str());
  EXPECT_EQ(db.execScalar("select count(*) from ov_recent_contacts;"), 1);
  SetCurrentUserId(0);
}

TEST(MainDll, TheLoginAnswerMakesTheUsersFoldersAndStoresTheLoginRecord) {
  test_rig::StartedClient client("");
  SetCurrentUserId(77);
  OvLogin::instance().SetLoginInfo(77, "pw", 0, 1, 1);
  // The UI message 3024 is handled on the client's loop. The PostQuit queued right after it ends
  // the loop once that message is done.
  client.Run([&] {
    client.main().SendUiMessage(3024, nullptr, 0);
    platform::PostQuit(0);
  });
  for (const char* folder : {"Users/77/Images/ImageCache", "Users/77/RecvFile", "Users/77/Avatar"}) {
    EXPECT_TRUE(std::filesystem::is_directory(client.tree().Join(folder))) << folder;
  }
  // The login record saved by that handling is read back through a new store on the same root.
  std::vector<LoginInfoRecord> saved;
  OrvaneSqlite store(client.root());
  SavedLogins saved_logins(store);
  saved_logins.GetUsersLoginInfo(saved);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].user_id, 77);
  EXPECT_EQ(saved[0].isSavePassword, 1);
  SetCurrentUserId(0);
}

// Each key and id alternates between values whose halves differ. A read that mixed two writes,
// such as 0xFFFFFFFFFFFFFFFF or a key with both 'a' and 'b', fails the check.
TEST(CurrentLogin, ReadersNeverSeeAHalfWrittenKeyOrId) {
  const std::string a(40, 'a'), b(40, 'b');
  // A 50-byte key is kept as its first 40 bytes.
  SetSessionKey(std::string(50, 'a'));
  EXPECT_EQ(GetSessionKey(), a) << "kept cut to 40 bytes";
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      SetSessionKey(i % 2 == 0 ? b : a);
      SetCurrentUserId(i % 2 == 0 ? 0xFFFFFFFF00000000ull : 0x00000000FFFFFFFFull);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const std::string key = GetSessionKey();
    ASSERT_TRUE(key == a || key == b);
    const std::uint64_t id = GetCurrentUserId();
    ASSERT_TRUE(id == 0 || id == 0xFFFFFFFF00000000ull || id == 0x00000000FFFFFFFFull);
  }
  // Stop and join the writer before resetting the id, so the writer cannot overwrite the reset.
  stop = true;
  writer.join();
  SetCurrentUserId(0);
}

}  // namespace
