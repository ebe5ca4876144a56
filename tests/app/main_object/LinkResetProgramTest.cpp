// The staged client logged in through the five loopback servers, whose enterprise server
// resets the link on every login completion's member request: the break comes while the
// completion starts the heart beats, and each time the client logs in again, tells the
// scripts, and still ends on SIGTERM.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"

namespace {

using test_rig::InstallTree;
using test_support::FakeServiceServer;
using test_support::ServicePacket;

// Each round breaks a login made afresh at the same step, so a few show the program
// recovering every time; the race at that step is hunted in-process, where a round costs
// no program (ClientThread.AServiceLinkResetOnTheMemberRequestReconnectsEachTime).
constexpr int kRounds = 5;
constexpr std::uint32_t kEnterpriseMembersRequest = 5013010;

constexpr const char* kResetPackage = R"lua(
local recoveries = 0
local login = GetGlobalObject("Orvane.OvLogin.Obj")
local main = GetGlobalObject("Orvane.MainDll.Obj")
login:AttachResultListener("WM_LOGIN_DONE_MSG", function() Report({login = "done"}) end)
main:AttachResultListener("WM_NET_RECOVERY", function()
  recoveries = recoveries + 1
  print("Orvane: recovery " .. recoveries) io.stdout:flush()
end)
main:JudgeUserIdentify("77", "secret", 1)
)lua";

TEST(LinkResetProgram, AResetOnEachMemberRequestIsRecoveredEveryTimeAndSigtermEndsTheClient) {
  std::atomic<int> resets{0};  // before the servers: their readers run the script until they end
  test_rig::FiveServers servers;
  FakeServiceServer& enterprise = servers.enterprise;
  enterprise.Answer(kEnterpriseMembersRequest, [&](const ServicePacket& p) {
    if (resets.load() < kRounds) {
      ++resets;
      enterprise.ResetConnection(p.connection);
    }
    return FakeServiceServer::Frames{};
  });
  InstallTree tree(InstallTree::Options{.update_address = "", .directory_xml = servers.Directory(), .own_runtime_dir = true, .siblings = true});
  // The reconnect delay (two seconds by default) comes after the break each round is
  // about: a short one keeps the rounds quick.
  tree.SetEnv("ORVANE_WAITS", "reconnect=20");
  tree.WritePackage(std::string(test_rig::kReportScript) + kResetPackage);

  auto client = tree.Start();
  ASSERT_TRUE(tree.WaitForReport("\"login\":\"done\"")) << client->output() << tree.Log();
  // Read as it comes: the client's log also goes to its output, which must not fill up.
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(client->ReadUntil("Orvane: recovery " + std::to_string(round) + "\n")) << round << "\n" << tree.Log();
  }
  EXPECT_EQ(resets.load(), kRounds);

  client->Signal(SIGTERM);
  const test_rig::RunResult run = client->Finish();
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace
