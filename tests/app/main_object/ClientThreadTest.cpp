// The login state machine from the scripts' calls to the five loopback servers: a whole
// login, a guest login, the time-outs, reconnects after a dropped server or a refused
// header, an illegal step, the user's stop and the log-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/main_object/LoginSession.h"
#include "app/main_object/current_login.h"
#include "app/main_object/ui_event_rows.h"
#include "app/services/UserService.h"
#include "app/services/user_commands.h"
#include "app/settings/XSettings.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/SavedLogins.h"
#include "client/OimThread.h"
#include "platform/input_activity.h"
#include "platform/message_window.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"
#include "tests/rig/LoginRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"
#include "tests/support/WaitUntil.h"

namespace main_object_test {
namespace {

using test_rig::EventLog;
using test_rig::FastOptions;
using test_rig::FiveServers;
using test_rig::kRecorderScript;
using test_rig::LoginRig;
using test_rig::StartedClient;
using test_support::FakeServiceServer;
using test_support::LogCapture;
using test_support::ServicePacket;
using test_support::PacketBytes;

constexpr const char* kLoginDone = "login:WM_LOGIN_DONE_MSG/";

// The masks the client logged as the servers' reports arrived.
std::vector<int> Masks(const std::string& log) {
  std::vector<int> masks;
  const std::string mark = "m_nServerValue=";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    masks.push_back(std::atoi(log.c_str() + at + mark.size()));
  }
  return masks;
}

TEST(ClientThread, AScriptLogsInThroughTheFiveServers) {
  LogCapture capture(talk_base::LS_INFO);
  LoginRig rig("LoginListen('WM_LOGIN_DONE_MSG')");
  rig.Run("main:JudgeUserIdentify('u77x', 'secret', 1)", kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>")) << capture.Text();

  EXPECT_EQ(platform::WindowTitle(rig.client.main().GetMainWindow()), "u77x");
  EXPECT_EQ(GetCurrentUserId(), 77u);
  EXPECT_EQ(rig.client.main().GetClientStatus(), LoginSession::STATUS_OK);
  const std::vector<std::string> lua = StartedClient::Take();
  ASSERT_EQ(lua.size(), 1u);
  EXPECT_EQ(lua[0].rfind("login:WM_LOGIN_DONE_MSG('WM_", 0), 0u) << lua[0];

  // The steps in order; the five reports come in any order, each adding its own part.
  const std::string text = capture.Text();
  std::size_t at = 0;
  for (const char* step : {"0=================>1", "1=================>2", "2=================>3", "3=================>4"}) {
    at = text.find(std::string("Client status : ") + step, at);
    ASSERT_NE(at, std::string::npos) << step;
  }
  std::vector<int> masks = Masks(text);
  ASSERT_EQ(masks.size(), 5u) << text;
  // Two reports' lines may be logged in the other order than their masks were made.
  std::sort(masks.begin(), masks.end(), [](int a, int b) { return std::popcount(static_cast<unsigned>(a)) < std::popcount(static_cast<unsigned>(b)); });
  for (std::size_t i = 1; i < masks.size(); ++i) EXPECT_EQ(masks[i] & masks[i - 1], masks[i - 1]);
  EXPECT_EQ(masks.back(), 0xFFFFF);
  EXPECT_FALSE(capture.Contains("KEY")) << "the session key is never logged";

  // Every organisation login carries the main server's key; the transfer login the digest.
  for (FakeServiceServer* server : {&rig.servers.group, &rig.servers.enterprise, &rig.servers.discuss}) {
    const auto login = server->WaitForPacket(server == &rig.servers.group ? 4001010 : server == &rig.servers.enterprise ? 5001010 : 8001010);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->TextAt(32, 40), "KEY");
  }
  EXPECT_EQ(rig.client.main().GetTransferLoginSettings().auth_text, talk_base::Md5Hex("secret"));

  // Completion saved the lists and the versions the login answer carried.
  UserLoginVersion versions;
  ASSERT_EQ(OrvaneUserStore(rig.store).GetUserLoginVersion(versions), 1);
  EXPECT_EQ(versions.personalVersion, 3);
  EXPECT_EQ(versions.friendVersion, 4);
  EXPECT_EQ(versions.teamVersion, 5);
  TeamMap teams;
  ASSERT_EQ(OrvaneUserStore(rig.store).GetUserTeam(teams), 1);
  ASSERT_EQ(teams.count(1000000), 1u);
  EXPECT_EQ(rig.client.main().GateFlag(0), 1u);
}

TEST(ClientThread, AGuestLoginTakesTheAccountTheServerGives) {
  LoginRig rig;
  rig.Run("main:GetExperienceInfo()", kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  EXPECT_EQ(GetCurrentUserId(), 9001u);
  EXPECT_EQ(rig.client.main().GetLoginIdentity().user_id, 9001u);
  EXPECT_EQ(rig.client.main().GetLoginIdentity().mode, kGuestLoginMode);
  EXPECT_EQ(OvLogin::instance().GetLoginInfo().status, kGuestLoginMode);
  EXPECT_EQ(rig.servers.main.CountOf(1060010), 1);
  EXPECT_EQ(rig.client.main().GetClientStatus(), LoginSession::STATUS_OK);
}

// The guest request's short wait is over once the account has come: a login that then
// takes longer than that wait completes (the wait, posted to the UI thread, was once
// cleared only on the client thread's queue and closed the login). The UI thread's clock
// stands still until the account has come, so the wait cannot pass early however slow
// the machine; then it moves past the wait while the server holds the account's login,
// which is read only once a message due after the wait has been handled there.
TEST(ClientThread, AGuestLoginSlowerThanTheGuestRequestsWaitCompletes) {
  constexpr int kGuestWaitMs = 200;
  std::atomic<std::uint32_t> ui_ms{1000};  // before the rig: its UI queue reads it until its end
  struct Marker : talk_base::MessageHandler {
    void OnMessage(talk_base::Message*) override { seen.Change([&] { handled = true; }); }
    test_support::Recorder seen;
    bool handled = false;  // under seen
  } past_the_wait;
  ClientOptions options = FastOptions();
  options.timings.guest_info_timeout_ms = kGuestWaitMs;
  LoginRig rig("", options);
  talk_base::Thread* ui = talk_base::Thread::Current();
  ui->SetClock([&ui_ms] { return ui_ms.load(); });
  FakeServiceServer& main = rig.servers.main;
  main.Answer(user_cmd::kExperienceInfo, [&main](const ServicePacket& p) {
    main.Stall(true);  // on the reader itself: the account's login stays unread
    return FakeServiceServer::Frames{
        main.Frame(user_cmd::kExperienceInfoAnswer, PacketBytes().U64(9001).Text("guesttext", 40).Take(), p.sequence)};
  });
  std::thread slow_server([&] {
    // The login takes the account's id once it has put the guest request's wait aside.
    EXPECT_TRUE(test_support::WaitUntil([] { return GetCurrentUserId() == 9001; }, test_support::PollStep()));
    ui_ms += kGuestWaitMs;
    ui->PostDelayed(0, &past_the_wait);  // due with the guest wait, so handled after it
    EXPECT_TRUE(past_the_wait.seen.WaitFor([&] { return past_the_wait.handled; }));
    main.Stall(false);
  });
  rig.Run("main:GetExperienceInfo()", "login:WM_");  // the login's end, whichever it is
  slow_server.join();
  const std::vector<std::string> lines = rig.log.Lines();
  const auto end = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("login:WM_", 0) == 0; });
  ASSERT_NE(end, lines.end());
  EXPECT_EQ(end->rfind(kLoginDone, 0), 0u) << *end;
  EXPECT_EQ(rig.client.main().GetClientStatus(), LoginSession::STATUS_OK);
}

TEST(ClientThread, EachTimeOutEndsTheLoginWithAConnectTimeOut) {
  struct Case {
    const char* what;
    std::function<void(LoginRig&, ClientOptions&)> set_up;
    const char* lua;
  };
  const Case cases[] = {
      {"no network", [](LoginRig&, ClientOptions& o) { o.network_check = [] { return platform::NetworkPresence{}; }; },
       "main:JudgeUserIdentify('77', 'secret', 1)"},
      {"main server silent", [](LoginRig& r, ClientOptions& o) {
         r.servers.main.Answer(1001010, nullptr);
         o.timings.login_timeout_ms = 50;
       }, "main:JudgeUserIdentify('77', 'secret', 1)"},
      {"guest request unanswered", [](LoginRig& r, ClientOptions& o) {
         r.servers.main.Answer(1060010, nullptr);
         o.timings.guest_info_timeout_ms = 50;
       }, "main:GetExperienceInfo()"},
      {"a server refuses the connection", [](LoginRig&, ClientOptions&) {}, "main:JudgeUserIdentify('77', 'secret', 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool dead_group = std::string(c.what) == "a server refuses the connection";
    LoginRig rig("", FastOptions(), dead_group ? 3 : 0);
    ClientOptions options = FastOptions();
    options.store = &rig.store;
    c.set_up(rig, options);
    rig.client.main().SetClientOptions(options);
    rig.Run(c.lua, "login:WM_CONNECT_TIMEOUT/");
    EXPECT_FALSE(rig.log.Saw("<deadline>"));
    EXPECT_FALSE(rig.log.Saw("login:WM_LOGIN_DONE_MSG/WM_LOGIN_DONE_MSG"));
    EXPECT_EQ(platform::WindowTitle(rig.client.main().GetMainWindow()), kLoggedOutTitle);
  }
}

TEST(ClientThread, ADroppedServerReconnectsAndRaisesTheRecovery) {
  LogCapture capture(talk_base::LS_INFO);
  LoginRig rig;
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  struct Case {
    const char* what;
    std::function<void(FiveServers&)> drop;
  };
  const Case cases[] = {
      {"main server closes", [](FiveServers& s) { s.main.CloseConnection(); }},
      {"group server closes", [](FiveServers& s) { s.group.CloseConnection(); }},
      {"refused header on the main link",
       [](FiveServers& s) { s.main.Send(PacketBytes().U32(999999).U32(20 + 8).U32(0).U64(0).U64(0).Take()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int logins = rig.servers.main.CountOf(1001010);
    rig.client.Run([&] {
      rig.log.StopAt("WM_NET_RECOVERY/");
      c.drop(rig.servers);
    });
    ASSERT_FALSE(rig.log.Saw("<deadline>")) << capture.Text();
    EXPECT_EQ(rig.client.main().GetClientStatus(), LoginSession::STATUS_OK);
    const auto relogin = rig.servers.main.WaitForPacket(1001010, logins);
    ASSERT_TRUE(relogin);
    EXPECT_EQ(relogin->U32At(28), 2u) << "a re-login";
  }
}

// The link breaks while the login's completion is starting its heart beats: the receive
// thread reports the break while the new heart beat fails on the same link. Each time
// the client closes and logs in again.
TEST(ClientThread, AServiceLinkResetOnTheMemberRequestReconnectsEachTime) {
  LogCapture capture(talk_base::LS_INFO);
  constexpr int kResets = 3;
  std::atomic<int> resets{0};  // before the rig: its servers' readers use it until they end
  LoginRig rig;
  FakeServiceServer& enterprise = rig.servers.enterprise;
  enterprise.Answer(5013010, [&](const ServicePacket& p) {  // the enterprise's members
    if (resets.load() < kResets) {
      ++resets;
      enterprise.ResetConnection(p.connection);
    }
    return FakeServiceServer::Frames{};
  });
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", "WM_NET_RECOVERY/", kResets);
  ASSERT_FALSE(rig.log.Saw("<deadline>")) << capture.Text();
  EXPECT_EQ(resets.load(), kResets);
  ASSERT_TRUE(test_support::WaitUntil([&] { return rig.thread()->status() == LoginSession::STATUS_OK; },
                                      test_support::PollStep()));
}

TEST(ClientThread, AReLoginThatDoesNotCompleteEndsInAConnectTimeOut) {
  ClientOptions options = FastOptions();
  options.timings.connect_timeout_ms = 100;
  LogCapture capture(talk_base::LS_INFO);
  LoginRig rig("", options);
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  rig.servers.main.Answer(1001010, nullptr);  // the re-login is never answered
  rig.client.Run([&] {
    rig.log.StopAt("WM_CONNECT_TIMEOUT/");  // the main object's list: a login had succeeded
    rig.servers.main.CloseConnection();
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>")) << capture.Text();
  EXPECT_FALSE(rig.log.Saw("WM_NET_RECOVERY/"));
  EXPECT_NE(rig.client.main().GetClientStatus(), LoginSession::STATUS_OK);
}

// A main server that takes the re-logins and stays silent: each attempt ends in its time-out
// and the reconnect goes on, so the client is back once the server answers again.
TEST(ClientThread, ASilentReLoginIsTriedAgainUntilTheServerAnswers) {
  ClientOptions options = FastOptions();
  options.timings.connect_timeout_ms = 600;  // the answered attempt completes within it on a loaded machine too
  std::atomic<int> unanswered{2};  // before the rig: its servers' readers use it until they end
  LoginRig rig("", options);
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  FakeServiceServer& main = rig.servers.main;
  main.Answer(1001010, [&](const test_support::ServicePacket& p) {
    if (unanswered.fetch_sub(1) > 0) return FakeServiceServer::Frames{};
    return FakeServiceServer::Frames{
        main.Frame(user_cmd::kReloginAnswer, test_support::PacketBytes().Text("KEY2", 40).Take(), p.sequence)};
  });
  const int logins = main.CountOf(1001010);
  rig.client.Run([&] {
    rig.log.StopAt("WM_NET_RECOVERY/");
    main.CloseConnection();
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  // Every silent attempt ends in a time-out, but one time-out may clear another still
  // pending from an attempt that failed early, so the scripts hear at least one.
  const std::vector<std::string> lines = rig.log.Lines();
  EXPECT_GE(std::count(lines.begin(), lines.end(), "WM_CONNECT_TIMEOUT/"), 1);
  EXPECT_GE(main.CountOf(1001010), logins + 3) << "two silent re-logins and the answered one";
  EXPECT_EQ(rig.client.main().GetClientStatus(), LoginSession::STATUS_OK);
}

TEST(ClientThread, ASilentTransferServerIsHandledAsADrop) {
  ClientOptions options = FastOptions();
  // Six periods without an answer make a time-out: a loaded machine that is slow to
  // answer does not fake one during the login.
  options.timings.ping_period_ms = 250;
  options.timings.ping_timeout_ms = 250;
  LoginRig rig("", options);
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  const int logins = rig.servers.main.CountOf(1001010);
  rig.client.Run([&] {
    rig.log.StopAt("WM_NET_RECOVERY/");
    rig.servers.transfer.SetAnswerHeartBeats(false);
  });
  rig.servers.transfer.SetAnswerHeartBeats(true);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  EXPECT_GT(rig.servers.main.CountOf(1001010), logins) << "the client logged in again";
}

TEST(ClientThread, AStopLeavesTheClientClosedWithoutReconnecting) {
  LoginRig rig;
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", kLoginDone);
  const int logins = rig.servers.main.CountOf(1001010);
  rig.client.Run([&] {
    ASSERT_EQ(luaL_dostring(StartedClient::State(), "main:ReturnInitStatus()"), 0);
    ASSERT_EQ(rig.thread()->status(), LoginSession::STATUS_CLOSED);
    // A second stop leaves the client alone.
    ASSERT_EQ(luaL_dostring(StartedClient::State(), "main:ReturnInitStatus()"), 0);
    platform::PostQuit(0);
  });
  EXPECT_EQ(platform::WindowTitle(rig.client.main().GetMainWindow()), kLoggedOutTitle);
  EXPECT_TRUE(rig.servers.main.WaitForClosed(0));
  // Were a reconnect scheduled, it would have been due long ago: a sync with the thread.
  ASSERT_TRUE(rig.thread()->Send(rig.thread(), 99));
  EXPECT_EQ(rig.servers.main.CountOf(1001010), logins);
  EXPECT_EQ(rig.thread()->status(), LoginSession::STATUS_CLOSED);
}

TEST(ClientThread, LogOutTellsTheServersAndEndsTheLoop) {
  LoginRig rig;
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", kLoginDone);
  const int exit = rig.client.Run([&] { luaL_dostring(StartedClient::State(), "main:LogOutReq()"); });
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(rig.servers.group.WaitForPacket(4015010));
  EXPECT_TRUE(rig.servers.main.WaitForPacket(1020770));
  EXPECT_TRUE(rig.servers.main.WaitForPacket(2005001));
  EXPECT_EQ(rig.client.main().GateFlag(0), 0u);
}

TEST(ClientThread, ASavedDigestIsSentAsItIsAndATypedTextIsDigested) {
  const std::string saved = talk_base::Md5Hex("secret");
  struct Case {
    const char* what;
    std::uint64_t saved_for;  // the account whose saved login holds the digest
    std::string want;         // the password field of the login request
  };
  const Case cases[] = {
      {"the account's own saved digest: an automatic login", 77, saved},
      {"another account's saved digest is only a text that was typed", 78, talk_base::Md5Hex(saved)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginRig rig;
    LoginInfoRecord record;
    record.user_id = static_cast<std::int64_t>(c.saved_for);
    std::copy(saved.begin(), saved.end(), record.password);
    record.isSavePassword = record.isAutoLogin = 1;
    ASSERT_EQ(SavedLogins(rig.store).InsertUserLoginInfo(record), 1);
    rig.Run("main:JudgeUserIdentify('77', '" + saved + "', 1)", kLoginDone);
    ASSERT_FALSE(rig.log.Saw("<deadline>"));
    const auto login = rig.servers.main.WaitForPacket(1001010);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->TextAt(32, 40), c.want);
    EXPECT_EQ(rig.client.main().GetTransferLoginSettings().auth_text, c.want);
  }
}

// The idle monitor's reports, from a fake input source, change the status a logged-in
// client tells its main server.
TEST(ClientThread, AwayBackAndFullScreenReachTheMainServer) {
  struct SettingsGuard {
    ~SettingsGuard() { XSettings::ReplaceInstanceForTesting(nullptr); }
  } settings_guard;  // outlives the rig, whose monitor thread reads the settings
  platform::ReportedInputActivity activity;
  ClientOptions options = FastOptions();
  options.input_source = &activity;
  constexpr int kNever = 24 * 60 * 60 * 1000;
  static std::atomic<int> idle_ms;
  idle_ms = kNever;  // no away before the switches are on
  options.monitor.idle_interval_ms = [] { return idle_ms.load(); };
  options.monitor.min_idle_ms = 1;
  options.monitor.scan_interval_ms = 10;
  LoginRig rig("", options);
  rig.client.tree().WriteFile("Users/All Users/.keep", "");
  rig.client.tree().WriteFile("Users/77/.keep", "");
  const std::string root = rig.client.root() + "/";
  XSettings::ReplaceInstanceForTesting(std::make_unique<XSettings>(
      XSettingsOptions{root, root + "autostart", root + "bin/orvane", root + "Documents/"}));
  XSettings::existing()->InitGlobal();
  // The server confirms each change, which makes it the client's own status.
  FakeServiceServer& server = rig.servers.main;
  server.Answer(user_cmd::kStatusChange, [&server](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kStatusChangeAnswer, {}, p.sequence)};
  });
  rig.Run("main:JudgeUserIdentify('77', 'secret', 5)", kLoginDone);  // 5: online
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  XSettings* settings = XSettings::existing();
  ASSERT_EQ(settings->SetStatus("AUTOMSG", "MonitorMouseKbd", 1), 1);
  ASSERT_EQ(settings->SetStatus("AUTOMSG", "MonitorFullScreen", 1), 1);
  const int away = settings->idle_state();

  UserService* user = rig.client.main().GetUserService();
  // The nth status change the main server sees, once the client holds it as its own.
  auto change = [&](int nth) -> int {
    const auto packet = server.WaitForPacket(user_cmd::kStatusChange, nth);
    if (!packet) return -1;
    const int status = static_cast<int>(packet->U32At(20));
    if (!test_support::WaitUntil([&] { return user->OwnStatus() == status; }, test_support::PollStep())) return -2;
    return status;
  };
  idle_ms = 30;
  activity.ReportInput();  // arms the short interval
  EXPECT_EQ(change(0), away) << "idle for the interval";
  idle_ms = kNever;  // no second away to race the full-screen scan below
  activity.ReportInput();
  EXPECT_EQ(change(1), 5) << "back: the status before";
  activity.SetForeignFullScreen(true);
  EXPECT_EQ(change(2), 4) << "another program covers the screen: busy";
  activity.SetForeignFullScreen(false);
  EXPECT_EQ(change(3), 5) << "the full screen has gone";
}

// A notice raised by a login that has gone since (a second login took its place) no
// longer reaches the scripts; the current login's does.
TEST(ClientThread, ANoticeOfALoginThatWentIsDropped) {
  ClientOptions options = FastOptions();
  options.network_check = [] { return platform::NetworkPresence{}; };
  LoginRig rig("", options);
  rig.Run("main:JudgeUserIdentify('77', 'pw', 1)", "login:WM_CONNECT_TIMEOUT/");
  const std::uint64_t gone = rig.thread()->serial();
  rig.Run("main:JudgeUserIdentify('77', 'pw', 1)", "login:WM_CONNECT_TIMEOUT/");
  const std::uint64_t current = rig.thread()->serial();
  ASSERT_NE(gone, current);
  rig.client.Run([&] {
    rig.log.StopAt("login:WM_CONNECT_TIMEOUT/");
    rig.client.main().PostSessionNotice(ui_relay::kNetRecovery, gone);
    rig.client.main().PostSessionNotice(ui_relay::kConnectTimeout, current);
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  EXPECT_FALSE(rig.log.Saw("WM_NET_RECOVERY/"));
}

TEST(ClientThread, AnIllegalStepIsLoggedAndCarriedOut) {
  LoginRig rig;
  LogCapture capture(talk_base::LS_INFO);
  rig.client.Run([&] {
    MainDll& main = rig.client.main();
    LoginSession client(main, main, main.server_directory(), main.client_options());
    client.Start();
    // 0 -> 3 is not allowed: logged, the servers' step is posted all the same, and it
    // does nothing, since the main login never ran.
    EXPECT_EQ(client.ChangeStatus(LoginSession::STATUS_LOGINING), LoginSession::STATUS_NULL);
    ASSERT_TRUE(client.Send(&client, 99));
    EXPECT_EQ(client.status(), LoginSession::STATUS_NULL);
    platform::PostQuit(0);
  });
  EXPECT_TRUE(capture.Contains("Illeg state"));
  EXPECT_EQ(rig.servers.group.ConnectionCount(), 0);
}

}  // namespace
}  // namespace main_object_test

namespace main_object_test {
namespace {

using test_rig::FastOptions;
using test_rig::LoginRig;
using test_rig::StartedClient;

ClientOptions NoNetwork() {
  ClientOptions options = FastOptions();
  options.network_check = [] { return platform::NetworkPresence{}; };
  return options;
}

TEST(LuaLoginMethods, JudgeUserIdentifyReadsTheFirstRunOfDigits) {
  struct Case {
    const char* id;
    std::uint64_t want;
  };
  for (const Case c : {Case{"'a4711b'", 4711}, Case{"'12x34'", 12}, Case{"'abc'", 0}, Case{"nil", ~0ull}}) {
    SCOPED_TRACE(c.id);
    LoginRig rig("", NoNetwork());
    rig.Run(std::string("main:JudgeUserIdentify(") + c.id + ", 'pw', 1)", "login:WM_CONNECT_TIMEOUT/");
    EXPECT_EQ(GetCurrentUserId(), c.want);
    EXPECT_EQ(rig.client.main().GetLoginIdentity().user_id, c.want);
    EXPECT_EQ(rig.client.main().GetLoginIdentity().mode, 1);
  }
}

TEST(LuaLoginMethods, ReturnInitStatusWithoutALoginResetsTheFlagsAndTitle) {
  LoginRig rig;
  rig.client.Run([&] {
    for (std::size_t i = 0; i < 5; ++i) rig.client.main().SetGateFlag(i, 1);
    rig.client.main().SetWindowTitle("someone");
    ASSERT_EQ(luaL_dostring(StartedClient::State(), "main:ReturnInitStatus()"), 0);
    platform::PostQuit(0);
  });
  EXPECT_EQ(rig.thread(), nullptr);
  const std::uint32_t want[] = {1, 0, 0, 0, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rig.client.main().GateFlag(i), want[i]) << i;
  EXPECT_EQ(platform::WindowTitle(rig.client.main().GetMainWindow()), kLoggedOutTitle);
}

TEST(LuaLoginMethods, SaveLoginInfoWorksAsAPlainFunction) {
  LoginRig rig("", NoNetwork());
  rig.Run("main:JudgeUserIdentify('77', 'pw', 1)", "login:WM_CONNECT_TIMEOUT/");
  rig.client.Run([&] {
    ASSERT_EQ(luaL_dostring(StartedClient::State(), "main.SaveLoginInfo(nil, nil, 'kept', 1, 2)"), 0);
    platform::PostQuit(0);
  });
  ASSERT_NE(rig.client.main().GetUserService(), nullptr);
  EXPECT_EQ(rig.client.main().GetUserService()->LoginText(), talk_base::Md5Hex("kept"));
}

}  // namespace
}  // namespace main_object_test
