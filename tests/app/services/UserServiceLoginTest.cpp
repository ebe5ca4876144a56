/*
 * Tests the user service's login and session behaviour against the fixture's fake main server: the
 * exact login packet, fetching or skipping the friend, team and profile lists by version, re-login
 * after a dropped link, heartbeats, automatic presence changes, guest login and a server-pushed
 * password reset. Most tests script server answers with server.Answer before acting, then check
 * the packets the server received, the host's events and the service's state. Waits such as
 * WaitForLoginValues, WaitForEvent or Deliver come before any check on state that the receive
 * thread changes.
 */
#include <memory>

#include <gtest/gtest.h>

#include "app/services/user_commands.h"
#include "app/store/CppSQLite3DB.h"
#include "platform/error_numbers.h"
#include "platform/files.h"
#include "tests/app/services/UserServiceFixture.h"
#include "tests/support/TempDir.h"

namespace service_test {
namespace {

constexpr const char* kSecretMd5 = "5eb65d433a752f20d1da4eb86c784c8a";  // MD5 of "secret"

TEST_F(UserServiceTest, LoginPacketCarriesTheDigestVersionAndStatus) {
  // The id goes out low word first, so 0x0000000A0000000B appears below as 0x0B then 0x0A.
  ASSERT_EQ(service->UserLogin(0x0000000A0000000Bull, "secret", 5), 1);
  const ServicePacket login = Sent(user_cmd::kLogin);
  const std::vector<std::uint8_t> want_body =
      PacketBytes().U32(0x0B).U32(0x0A).U32(1).Text(kSecretMd5, 40).U32(3230).U32(5).Take();
  // 20-byte header plus a body of 4 + 4 + 4 + 40 + 4 + 4 = 60 bytes.
  EXPECT_EQ(login.total_length, 80u);
  EXPECT_EQ(login.sequence, 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(login.body().begin(), login.body().end()), want_body);
  EXPECT_EQ(service->LoginText(), kSecretMd5);  // the scripts see the digest, never the password
}

// Server versions 7, 8, 9 with nothing stored force all three fetches. Friend 20002 names team
// 777, which is missing from the team list.
TEST_F(UserServiceTest, LoginWithoutCachedListsFetchesAllThreeAndReachesFifteen) {
  server.Answer(user_cmd::kLogin, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kLoginAnswer, LoginAnswerBody("SESSION", 7, 8, 9), p.sequence)};
  });
  server.Answer(user_cmd::kUserInfo, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kUserInfoAnswer, ProfileBody(p.U64At(20)))};
  });
  server.Answer(user_cmd::kFriendList, [this](const ServicePacket&) {
    PacketBytes friends;
    friends.U32(2);
    AddFriend(friends, 20001, "known", 1000000, 0);
    AddFriend(friends, 20002, "lost team", 777, 0);
    return FakeServiceServer::Frames{server.Frame(user_cmd::kFriendListAnswer, friends.Take())};
  });
  server.Answer(user_cmd::kTeamList, [this](const ServicePacket&) {
    PacketBytes teams;
    teams.U32(1);
    AddTeam(teams, 1000000, 0, "我的好友");
    return FakeServiceServer::Frames{server.Frame(user_cmd::kTeamListAnswer, teams.Take())};
  });

  ASSERT_EQ(service->UserLogin(host.my_id, "secret", 5), 1);
  ASSERT_TRUE(signals.WaitForLoginValues(1));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{15});
  // The first profile request is for the user's own id; friends' requests follow as the second and
  // third.
  EXPECT_EQ(Sent(user_cmd::kUserInfo).U64At(20), host.my_id.load());
  EXPECT_EQ(server.CountOf(user_cmd::kFriendList), 1);
  EXPECT_EQ(server.CountOf(user_cmd::kTeamList), 1);
  // Friends without a profile are asked for once the login is complete.
  EXPECT_EQ(Sent(user_cmd::kUserInfo, 1).U64At(20), 20001u);
  EXPECT_EQ(Sent(user_cmd::kUserInfo, 2).U64At(20), 20002u);
  EXPECT_TRUE(host.WaitForEvent(3024));
  EXPECT_EQ(host.SessionKey(), "SESSION");
  EXPECT_EQ(signals.SessionKeys(), std::vector<std::string>{"SESSION"});
  // 472 is the 20-byte header plus the 452-byte LoginAnswerBody.
  EXPECT_EQ(host.LoginAnswer().size(), 472u);
  EXPECT_EQ(link->IsLoggedIn(), 1);
  const auto friends = service->Friends();
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[1].team_id, 1000000u);  // an unknown team falls back to the default team
  EXPECT_EQ(service->Teams().at(1000000).team_name, "我的好友");
}

TEST_F(UserServiceTest, ASecondFriendListReplacesTheFirst) {
  LogIn();
  PacketBytes friends;
  friends.U32(3);
  for (std::uint64_t id : {30001u, 30002u, 30003u}) AddFriend(friends, id, "", 1000000, 0);
  const std::vector<std::uint8_t> body = friends.Take();
  // The same three-friend list delivered twice must leave 3 entries, not 6.
  Deliver(user_cmd::kFriendListAnswer, body);
  Deliver(user_cmd::kFriendListAnswer, body);
  EXPECT_EQ(service->Friends().size(), 3u);
}

// Each case builds its own server, host and store. The store's callbacks feed stored versions 6,
// 6, 6 and cached lists into the service during login.
TEST_F(UserServiceTest, StoredVersionsThatMatchSkipTheListRequests) {
  struct Case {
    const char* what;
    std::uint32_t server_version;
    bool fetched;
  };
  // Only the profile version varies. Friend and team versions are always 6 and match, so those
  // lists are never requested in either case.
  const Case cases[] = {{"equal and not zero", 6, false}, {"differs", 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServiceServer s;
    FakeServiceHost h;
    FakeUserStore st;
    st.initialize_result = 1;
    SignalRecorder rec;  // outlives the service, whose receive thread may still emit to it
    // The service goes first (declared later) and detaches from the connection, whose
    // receive thread may still be reading.
    auto connection = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), s.port(), 1);
    UserService svc(connection.get(), &h, &st, nullptr);
    svc.SignalLoginValue.Connect(&rec, &SignalRecorder::OnLoginValue);
    svc.AttachToConnection();
    // Captures svc by reference; the store calls it back from inside the login.
    st.load_versions = [&] { svc.SetStoredVersions(6, 6, 6); };
    st.load_lists = [&] {
      svc.LoadCachedTeams({TeamRecord{1000000, 0, "cached"}});
      svc.LoadCachedFriends({FriendRecord{20001, "", 1000000, 0}});
      svc.LoadCachedProfiles({*UserInfoRecord::FromBody(ProfileBody(20001))});
    };
    s.Answer(user_cmd::kLogin, [&](const ServicePacket& p) {
      return FakeServiceServer::Frames{s.Frame(user_cmd::kLoginAnswer, LoginAnswerBody("K", c.server_version, 6, 6), p.sequence)};
    });
    s.Answer(user_cmd::kUserInfo, [&](const ServicePacket& p) {
      return FakeServiceServer::Frames{s.Frame(user_cmd::kUserInfoAnswer, ProfileBody(p.U64At(20)))};
    });
    ASSERT_EQ(connection->Reconnect(), 1);
    ASSERT_EQ(svc.UserLogin(h.my_id, "pw", 5), 1);
    ASSERT_TRUE(rec.WaitForLoginValues(1));
    // CountOf reads the count at that moment, and the profile request may follow the login value;
    // waiting first stops the count racing it.
    if (c.fetched) {
      EXPECT_TRUE(s.WaitForPacket(user_cmd::kUserInfo).has_value());
    }
    EXPECT_EQ(s.CountOf(user_cmd::kUserInfo), c.fetched ? 1 : 0);
    EXPECT_EQ(s.CountOf(user_cmd::kFriendList), 0);
    EXPECT_EQ(s.CountOf(user_cmd::kTeamList), 0);
    EXPECT_EQ(svc.Teams().at(1000000).team_name, "cached");
  }
}

TEST_F(UserServiceTest, ReloginAfterTheServerDropsTheLinkSendsTheSameDigest) {
  // A 60-character password checks that the 40-character field holds its digest, the same on both
  // logins.
  const std::string long_password(60, 'p');  // longer than the 40-character field
  server.Answer(user_cmd::kLogin, [this](const ServicePacket& p) {
    // Offset 28 holds the login mode; a re-login sends 2, a first login 1.
    const bool again = p.U32At(28) == 2;
    return FakeServiceServer::Frames{
        again ? server.Frame(user_cmd::kReloginAnswer, PacketBytes().Text("NEWKEY", 40).Take(), p.sequence)
              : server.Frame(user_cmd::kLoginAnswer, LoginAnswerBody("KEY", 0, 0, 0), p.sequence)};
  });
  ASSERT_EQ(service->UserLogin(host.my_id, long_password, 5), 1);
  ASSERT_TRUE(host.WaitForEvent(3024));
  // The server confirms a status change; the re-login carries the status in force.
  server.Answer(user_cmd::kStatusChange, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kStatusChangeAnswer, {}, p.sequence)};
  });
  // Moves to status 3 so the re-login can be checked to carry it at offset 76.
  ASSERT_EQ(service->UserOnlineStatusChange(3, 0), 1);
  ASSERT_TRUE(host.WaitForEvent(3040));

  server.CloseConnection();
  ASSERT_TRUE(errors.WaitForErrors(1));
  // The error names connection 1 and the connection-reset error number.
  EXPECT_EQ(errors.Errors()[0], (std::pair<int, int>{1, platform::kWsaEconnreset}));
  link->Close();
  ASSERT_EQ(link->Reconnect(), 1);
  // ReconnectProc is what sends the re-login, with mode 2, the first login's text field, version 0
  // and status 3.
  ASSERT_EQ(link->ReconnectProc(), 1);

  const ServicePacket first = Sent(user_cmd::kLogin, 0);
  const ServicePacket again = Sent(user_cmd::kLogin, 1);
  EXPECT_EQ(again.connection, 1);
  EXPECT_EQ(again.U64At(20), host.my_id.load());
  EXPECT_EQ(again.U32At(28), 2u);
  EXPECT_EQ(again.TextAt(32, 40), first.TextAt(32, 40));
  EXPECT_EQ(again.U32At(72), 0u);  // no version in a re-login
  EXPECT_EQ(again.U32At(76), 3u);
  ASSERT_TRUE(signals.WaitForLoginValues(1));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{15});
  EXPECT_EQ(host.SessionKey(), "NEWKEY");
  EXPECT_EQ(link->IsLoggedIn(), 1);
}

TEST_F(UserServiceTest, HeartBeatsGoOutFromTheKeepAliveThread) {
  server.Answer(user_cmd::kHeartBeat, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kHeartBeat, {}, p.sequence)};
  });
  // A 2 ms interval lets three heartbeats arrive quickly.
  link->SetKeepAliveIntervalMs(2);
  link->StartKeepAlive();
  ASSERT_TRUE(server.WaitForPacket(user_cmd::kHeartBeat, 2));
  link->StopKeepAlive();
  // A heartbeat is only the 20-byte header.
  EXPECT_EQ(Sent(user_cmd::kHeartBeat).total_length, 20u);
  // A heartbeat echoed back by the server must be handled without raising a connection error.
  Deliver(user_cmd::kHeartBeat, {});
  EXPECT_TRUE(errors.Errors().empty());
}

TEST_F(UserServiceTest, PresenceGoesBusyAwayAndBack) {
  LogIn(5);
  // Full-screen maps to status 4 and away to status 3; LogIn(5) starts at 5.
  host.presence = PresenceSettings{.full_screen_switch = true, .away_switch = true, .away_status = 3};
  server.Answer(user_cmd::kStatusChange, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kStatusChangeAnswer, {}, p.sequence)};
  });
  ASSERT_NE(host.monitor, nullptr);
  EXPECT_TRUE(host.monitor->started);

  host.monitor->SignalFullScreen();
  EXPECT_EQ(Sent(user_cmd::kStatusChange, 0).U32At(20), 4u);
  ASSERT_TRUE(WaitUntil([&] { return service->OwnStatus() == 4; }));
  host.monitor->SignalAway();  // a change is in force: nothing more
  host.monitor->SignalBack();
  EXPECT_EQ(Sent(user_cmd::kStatusChange, 1).U32At(20), 5u);
  ASSERT_TRUE(WaitUntil([&] { return service->OwnStatus() == 5; }));
  EXPECT_EQ(server.CountOf(user_cmd::kStatusChange), 2);

  host.monitor->SignalAway();  // away status 3 is below 5
  EXPECT_EQ(Sent(user_cmd::kStatusChange, 2).U32At(20), 3u);
  ASSERT_TRUE(WaitUntil([&] { return service->OwnStatus() == 3; }));
  host.monitor->SignalBack();
  EXPECT_EQ(Sent(user_cmd::kStatusChange, 3).U32At(20), 5u);

  host.logged_in = false;  // not logged in: no reaction
  host.monitor->SignalFullScreen();
  // Used as a round trip before the count, giving any status packet from the ignored full-screen
  // signal time to reach the server.
  Deliver(user_cmd::kHeartBeat, {});
  EXPECT_EQ(server.CountOf(user_cmd::kStatusChange), 4);
}

TEST_F(UserServiceTest, GuestLoginUsesTheAccountTheServerHandsOut) {
  server.Answer(user_cmd::kExperienceInfo, [this](const ServicePacket&) {
    return FakeServiceServer::Frames{
        server.Frame(user_cmd::kExperienceInfoAnswer, PacketBytes().U64(88001).Text("guest-token", 40).Take())};
  });
  ASSERT_EQ(service->ReqExperienceInfo(), 1);
  // The guest request is header only; the answer is a U64 id then a 40-character token, which the
  // service uses at once to log in with mode 1.
  EXPECT_EQ(Sent(user_cmd::kExperienceInfo).total_length, 20u);
  const ServicePacket login = Sent(user_cmd::kLogin);
  EXPECT_EQ(login.U64At(20), 88001u);
  EXPECT_EQ(login.U32At(28), 1u);
  EXPECT_EQ(login.TextAt(32, 40), "guest-token");  // as handed out, not digested
  EXPECT_EQ(login.U32At(72), 3230u);
  EXPECT_EQ(login.U32At(76), 5u);
  EXPECT_EQ(signals.Experiences(), std::vector<std::uint64_t>{88001});
  EXPECT_EQ(service->ExperienceText(), "guest-token");
  // The guest login's mode is recorded as 5, separate from the mode 1 sent in the packet.
  EXPECT_EQ(service->LoginMode(), 5);
}

TEST_F(UserServiceTest, PasswordResetForgetsTheSavedPasswordAndAsksForARestart) {
  const std::uint64_t me = 0x0000000500000001ull;  // a high word the low 32 bits alone would miss
  host.my_id = me;
  // me + 1 differs only in the low word, so the whole 64-bit id must be compared to ignore it.
  Deliver(user_cmd::kPasswordReset, PacketBytes().U64(me + 1).Take());  // another user: nothing
  EXPECT_EQ(host.restarts.load(), 0);
  EXPECT_TRUE(store.Forgotten().empty());
  Deliver(user_cmd::kPasswordReset, PacketBytes().U64(me).Take());
  EXPECT_EQ(host.restarts.load(), 1);
  // Auto-login is switched off and only this user's saved password is forgotten.
  EXPECT_EQ(host.SettingWrites(), std::vector<std::string>{"GLOBAL/AutoLogin=0"});
  EXPECT_EQ(store.Forgotten(), std::vector<std::uint64_t>{me});
}

}  // namespace
}  // namespace service_test
