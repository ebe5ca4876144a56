// The bulk moves between the services' holders and the user database, and the user
// service's road to the store through its adapter.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "app/services/user_commands.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/SavedLogins.h"
#include "app/store/cached_lists.h"
#include "app/store/profile_columns.h"
#include "tests/app/services/FakeServiceHost.h"
#include "tests/app/services/UserServiceFixture.h"
#include "tests/app/store/StoreTestSupport.h"
#include "tests/support/FakeServiceServer.h"

namespace {

using service_test::FakeServiceHost;
using store_test::OpenStore;
using store_test::Profile;
using store_test::Scalar;
using test_support::FakeServiceServer;
using test_support::PacketBytes;

// With no link, store adapter or last argument, the service only keeps its lists in memory, so the
// `LoadCached*` calls fill it directly and nothing is sent or stored.
std::unique_ptr<UserService> UnconnectedService(FakeServiceHost& host) {
  return std::make_unique<UserService>(nullptr, &host, nullptr, nullptr);
}

TEST(StoreCachedLists, SaveThenLoadRoundTripsTheUserServiceLists) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path(), 9);
  OrvaneUserStore user_store(*store);
  FakeServiceHost host;
  auto saved = UnconnectedService(host);
  // Each team is id, changeable flag and name; the 45-character name checks that a name of that
  // length comes back unchanged.
  saved->LoadCachedTeams({{1, 0, "Friends"}, {7, 1, std::string(45, 't')}});
  // 4294967301 is 2^32 + 5, so its low 32 bits equal the other friend's id of 5. The two rows only
  // stay apart if the full 64-bit id is saved and read back.
  saved->LoadCachedFriends({{4294967301ULL, "Big", 7, 1}, {5, "Five", 1, 0}});
  saved->LoadCachedProfile(Profile(9, "Me", 3));
  saved->LoadCachedProfiles({Profile(5, "Five's profile"), Profile(4294967301ULL, "Big's profile")});
  // The login versions are stored with the lists, and the first and last of them are checked
  // through the adapter at the end of this test.
  EXPECT_EQ(SaveCachedLists(*store, {.user = saved.get(), .login_versions = {11, 12, 13}}), 1);

  auto loaded = UnconnectedService(host);
  // Versions and lists are loaded by separate calls, and each returns 1 on success.
  EXPECT_EQ(LoadVersions(*store, {.user = loaded.get()}), 1);
  EXPECT_EQ(LoadCachedLists(*store, {.user = loaded.get()}), 1);
  const auto teams = loaded->Teams();
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_EQ(teams.at(7).team_name, std::string(45, 't'));
  EXPECT_EQ(teams.at(7).changeable, 1u);
  const auto friends = loaded->Friends();
  ASSERT_EQ(friends.size(), 2u);  // the own row stays in the database
  EXPECT_EQ(friends[0].friend_id, 4294967301ULL);
  EXPECT_EQ(friends[0].note_name, "Big");
  EXPECT_TRUE(std::ranges::equal(loaded->OwnProfile().bytes(), Profile(9, "Me", 3).bytes()));
  const auto profiles = loaded->Profiles();
  // Two friends' profiles plus the own profile give three entries.
  EXPECT_EQ(profiles.size(), 3u);  // the own profile is one of the users too
  EXPECT_EQ(ProfileText(profiles.at(4294967301ULL), "nick_name"), "Big's profile");

  UserLoginVersion versions;
  EXPECT_EQ(user_store.GetUserLoginVersion(versions), 1);
  EXPECT_EQ(versions.personalVersion, 11);
  EXPECT_EQ(versions.teamVersion, 13);
}

// The service's network thread keeps changing its lists while the login's end saves them:
// the save copies each list under the service's own lock and writes the copy.
TEST(StoreCachedLists, SavingWhileTheServiceChangesItsLists) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path(), 9);
  FakeServiceHost host;
  auto service = UnconnectedService(host);
  service->LoadCachedProfile(Profile(9, "Me"));
  // A bounded run: a thread that relocks in a tight loop can keep the lock from a waiter
  // for as long as it spins.
  std::thread network([&] {
    // Each pass replaces the service's lists rather than adding to them, which is why the database
    // ends with only the last pass's contents.
    for (std::uint64_t n = 1; n <= 200; ++n) {
      service->LoadCachedFriends({{n + 1000, "friend", 1, 0}, {n + 1001, "friend", 1, 0}});
      // The team id cycles through 1 to 7, so each save may write a different single team.
      service->LoadCachedTeams({{static_cast<std::uint32_t>(n % 7 + 1), 1, "team"}});
      service->LoadCachedProfiles({Profile(n + 100, "someone")});
    }
  });
  for (int i = 0; i < 10; ++i) {
    // These saves run while the network thread is still looping, so each one copies a list that
    // may be in the middle of changing.
    EXPECT_EQ(SaveCachedLists(*store, {.user = service.get(), .login_versions = {1, 2, 3}}), 1);
  }
  network.join();
  EXPECT_EQ(SaveCachedLists(*store, {.user = service.get(), .login_versions = {1, 2, 3}}), 1);
  // The last pass left two friends, with ids 1200 and 1201, and the save adds the own row, giving
  // 3. A list that grew on each pass would give hundreds of rows here.
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_user_friend_info;"), 3);  // two and the own row
  EXPECT_EQ(Scalar(store->GetUserDbPath(), "select count(*) from ov_user_friend_team;"), 1);
}

TEST(StoreCachedLists, LoadingAnEmptyDatabaseAddsNothing) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path());
  FakeServiceHost host;
  auto service = UnconnectedService(host);
  // An empty database still loads with success, and the service's lists stay empty.
  EXPECT_EQ(LoadCachedLists(*store, {.user = service.get()}), 1);
  EXPECT_TRUE(service->Teams().empty());
  EXPECT_TRUE(service->Friends().empty());
  EXPECT_TRUE(service->Profiles().empty());
  // With no user holder there is nothing to copy, and the call still reports success.
  EXPECT_EQ(SaveCachedLists(*store, {}), 1);  // nothing to save from
}

// One login of a user service wired to the real store through the adapter; the login
// ends (SignalLoginValue) once all three lists are in.
struct LoggedInService {
  // The adapter is built from the store first so the service can take a pointer to it.
  // `SetHolders` then points the adapter back at the service. The signal is connected before
  // `Reconnect` and `UserLogin`, so a login value raised during them is not missed.
  LoggedInService(FakeServiceServer& server, FakeServiceHost& host, OrvaneSqlite& store)
      : adapter(store) {
    link = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), server.port(), 1);
    service = std::make_unique<UserService>(link.get(), &host, &adapter, nullptr);
    adapter.SetHolders({.user = service.get()});
    service->AttachToConnection();
    service->SignalLoginValue.Connect(&signals, &service_test::SignalRecorder::OnLoginValue);
    EXPECT_EQ(link->Reconnect(), 1);
    EXPECT_EQ(service->UserLogin(host.my_id, "secret", 1), 1);
  }
  // The service holds a raw pointer to the link, so it is destroyed first; both go before the
  // adapter and recorder that the service also points to.
  ~LoggedInService() {
    service.reset();
    link.reset();
  }

  OrvaneUserStore adapter;
  service_test::SignalRecorder signals;
  std::unique_ptr<OvServer> link;
  std::unique_ptr<UserService> service;
};

void AnswerLogin(FakeServiceServer& server) {
  // Every login request gets a login answer carrying the request's own sequence number, so the
  // service can match the answer to its request.
  server.Answer(user_cmd::kLogin, [&server](const test_support::ServicePacket& p) {
    return FakeServiceServer::Frames{
        server.Frame(user_cmd::kLoginAnswer, service_test::LoginAnswerBody("KEY", 4, 5, 6), p.sequence)};
  });
}

TEST(StoreCachedLists, TheSecondLoginTakesTheListsFromTheStore) {
  test_support::TempDir dir;
  FakeServiceHost host;
  host.my_id = 9;
  auto store = store_test::MakeStore(dir.path(), 9);
  {
    FakeServiceServer server;
    AnswerLogin(server);
    server.Answer(user_cmd::kUserInfo, [&server](const test_support::ServicePacket& p) {
      // Each user-info request is answered with a profile for the id read as 64 bits at offset 20
      // of the request.
      return FakeServiceServer::Frames{server.Frame(user_cmd::kUserInfoAnswer, service_test::ProfileBody(p.U64At(20)))};
    });
    LoggedInService first(server, host, *store);
    // A new user asks for every list.
    ASSERT_TRUE(server.WaitForPacket(user_cmd::kTeamList).has_value());
    ASSERT_TRUE(server.WaitForPacket(user_cmd::kFriendList).has_value());
    PacketBytes teams;
    // The list answer starts with a 32-bit count of entries, here 1, followed by the entries.
    teams.U32(1);
    service_test::AddTeam(teams, 77, 1, "Cached team");
    ASSERT_TRUE(server.SendFrame(user_cmd::kTeamListAnswer, teams.Take()));
    PacketBytes friends;
    friends.U32(1);
    service_test::AddFriend(friends, 4294967301ULL, "Cached friend", 77, 0);
    ASSERT_TRUE(server.SendFrame(user_cmd::kFriendListAnswer, friends.Take()));
    // The login value is only signalled once all three lists are in, so the save below sees the
    // team and the friend just sent.
    ASSERT_TRUE(first.signals.WaitForLoginValues(1));
    // The saved versions 4, 5 and 6 are the same three numbers `AnswerLogin` puts in every login
    // answer, including the second login's.
    EXPECT_EQ(SaveCachedLists(*store, {.user = first.service.get(), .login_versions = {4, 5, 6}}), 1);
  }
  FakeServiceServer server;
  AnswerLogin(server);  // no list answers: only the store can fill them
  LoggedInService second(server, host, *store);
  ASSERT_TRUE(second.signals.WaitForLoginValues(1));
  EXPECT_EQ(second.service->Teams().count(77), 1u);
  const auto friends = second.service->Friends();
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0].note_name, "Cached friend");
  // The second login sent no team-list request, so its teams can only have come from the store.
  EXPECT_EQ(server.CountOf(user_cmd::kTeamList), 0);
}

TEST(StoreCachedLists, TheAdapterStoresProfilesAndForgetsPasswords) {
  test_support::TempDir dir;
  auto store = OpenStore(dir.path(), 9);
  SavedLogins saved_logins(*store);
  OrvaneUserStore user_store(*store);
  OrvaneUserStore adapter(*store);
  adapter.InsertUserBasicInfo(Profile(5, "five").bytes());
  // A byte block that does not parse as a profile is dropped without raising.
  adapter.InsertUserBasicInfo(std::vector<std::uint8_t>(100, 1));  // no profile: ignored
  UserInfoRecord found;
  EXPECT_EQ(user_store.SelectUserBasicInfo(5, found), 1);
  EXPECT_EQ(ProfileText(found, "nick_name"), "five");

  LoginInfoRecord login;
  // 21474836481 is 5 × 2^32 + 1, so its low 32 bits equal 1, the id of the second login saved
  // below. Forgetting by the low word alone would also clear user 1.
  login.user_id = 21474836481;  // a high word the low 32 bits alone would miss
  login.isSavePassword = 1;
  login.isAutoLogin = 1;
  std::memcpy(login.password, "secret", 6);
  ASSERT_EQ(saved_logins.InsertUserLoginInfo(login), 1);
  login.user_id = 1;
  ASSERT_EQ(saved_logins.InsertUserLoginInfo(login), 1);
  // Forgetting clears the saved password and both the save-password and auto-login flags, but only
  // for the exact 64-bit id.
  adapter.ForgetSavedPassword(21474836481ULL);
  std::vector<LoginInfoRecord> logins;
  ASSERT_EQ(saved_logins.GetUsersLoginInfo(logins), 1);
  ASSERT_EQ(logins.size(), 2u);
  for (const LoginInfoRecord& l : logins) {
    SCOPED_TRACE(l.user_id);
    const bool forgotten = l.user_id == 21474836481;
    EXPECT_EQ(l.password[0] == 0, forgotten);
    // The login that was not forgotten keeps both flags at 1, so its sum stays 2.
    EXPECT_EQ(l.isSavePassword + l.isAutoLogin, forgotten ? 0 : 2);
  }
}

}  // namespace
