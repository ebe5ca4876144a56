// How a logged-in client ends when its scripts did not log out, and the waits an operator
// sets for a run from outside.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "app/services/user_commands.h"
#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"
#include "wiring/ClientWaits.h"

namespace {

using test_rig::InstallTree;

constexpr std::uint32_t kGroupLogOut = 4015010;

TEST(ClientWaits, NamedPairsApplyAndWhatCannotBeReadIsSkipped) {
  ClientTimings t;
  std::string rejected;
  ApplyWaits(" reconnect=500, heart_beat=1000,heart_beat_answer=2000 ,connect=3000,login=4000,guest=4500,"
             "network_retry=600,ping=700,ping_answer=800,version_check=900,",
             t, &rejected);
  EXPECT_EQ(rejected, "");
  EXPECT_EQ(t.reconnect_delay_ms, 500);
  EXPECT_EQ(t.keep_alive_ms, 1000u);
  EXPECT_EQ(t.keep_alive_answer_timeout_ms, 2000u);
  EXPECT_EQ(t.connect_timeout_ms, 3000);
  EXPECT_EQ(t.login_timeout_ms, 4000);
  EXPECT_EQ(t.guest_info_timeout_ms, 4500);
  EXPECT_EQ(t.network_retry_ms, 600);
  EXPECT_EQ(t.ping_period_ms, 700u);
  EXPECT_EQ(t.ping_timeout_ms, 800u);
  EXPECT_EQ(t.version_check_ms, 900);

  struct Case {
    const char* text;
    const char* rejected;
  };
  const ClientTimings defaults;
  for (const Case& c : {Case{"nap=5", "nap=5\n"}, Case{"reconnect", "reconnect\n"}, Case{"reconnect=", "reconnect=\n"},
                        Case{"reconnect=0", "reconnect=0\n"}, Case{"reconnect=-5", "reconnect=-5\n"},
                        Case{"reconnect=5s", "reconnect=5s\n"}, Case{"reconnect=86400001", "reconnect=86400001\n"},
                        Case{"reconnect=99999999999999999999", "reconnect=99999999999999999999\n"}}) {
    SCOPED_TRACE(c.text);
    ClientTimings kept;
    std::string skipped;
    ApplyWaits(c.text, kept, &skipped);
    EXPECT_EQ(skipped, c.rejected);
    EXPECT_EQ(kept.reconnect_delay_ms, defaults.reconnect_delay_ms);
  }
  ClientTimings mixed;
  std::string skipped;
  ApplyWaits("nap=5,connect=900", mixed, &skipped);
  EXPECT_EQ(mixed.connect_timeout_ms, 900) << "one bad pair does not cost the others";
}

// SIGTERM and SIGINT end a logged-in client the way the scripts' log-out does: the main
// and group servers get the log-out requests before the connections close, which the
// log does not report as failures.
TEST(ClientEnd, ASignalToALoggedInClientLogsOutFirst) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    test_rig::FiveServers servers;
    InstallTree tree(InstallTree::Options{"", servers.Directory(), true, false});
    tree.WritePackage(std::string(test_rig::kReportScript) + R"lua(
GetGlobalObject("Orvane.OvLogin.Obj"):AttachResultListener("WM_LOGIN_DONE_MSG", function() Report({login = "done"}) end)
GetGlobalObject("Orvane.MainDll.Obj"):JudgeUserIdentify("77", "secret", 1)
)lua");
    const auto client = tree.Start({"-AdminAuto"});
    ASSERT_TRUE(tree.WaitForReport("\"login\":\"done\"")) << client->output() << tree.Log();
    EXPECT_EQ(servers.main.CountOf(user_cmd::kLogOut), 0);
    client->Signal(signal_number);
    EXPECT_EQ(client->Finish().exit_code, 0);
    EXPECT_TRUE(servers.main.WaitForPacket(user_cmd::kLogOut).has_value()) << tree.Log();
    EXPECT_TRUE(servers.main.WaitForPacket(user_cmd::kLogOutNotice).has_value());
    EXPECT_TRUE(servers.group.WaitForPacket(kGroupLogOut).has_value());
    EXPECT_NE(tree.Log().find("the program ends while logged in: logging out"), std::string::npos);
    // The client closed the four links itself: no receive failure is logged for them.
    EXPECT_EQ(tree.Log().find("recvlen"), std::string::npos) << tree.Log();
  }
}

// A client whose scripts logged out is not logged out a second time at its end.
TEST(ClientEnd, AfterTheScriptsLoggedOutNothingMoreIsSent) {
  test_rig::FiveServers servers;
  InstallTree tree(InstallTree::Options{"", servers.Directory(), true, false});
  tree.WritePackage(std::string(test_rig::kReportScript) + R"lua(
local main = GetGlobalObject("Orvane.MainDll.Obj")
GetGlobalObject("Orvane.OvLogin.Obj"):AttachResultListener("WM_LOGIN_DONE_MSG", function() main:LogOutReq() end)
main:JudgeUserIdentify("77", "secret", 1)
)lua");
  const auto client = tree.Start({"-AdminAuto"});
  EXPECT_EQ(client->Finish().exit_code, 0);
  ASSERT_TRUE(servers.main.WaitForPacket(user_cmd::kLogOut).has_value()) << tree.Log();
  EXPECT_EQ(servers.main.CountOf(user_cmd::kLogOut), 1);
  EXPECT_EQ(servers.main.CountOf(user_cmd::kLogOutNotice), 1);
  EXPECT_EQ(tree.Log().find("the program ends while logged in"), std::string::npos);
}

}  // namespace
