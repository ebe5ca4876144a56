// A logged-in client in its own process, its waits shortened from outside through
// ORVANE_WAITS, against a main server that freezes (takes connections and bytes, answers
// nothing) and later thaws: the silent heart beat drops the link, the re-logins that get no
// answer time out and are tried again, and the client is back once the server answers.
#include <gtest/gtest.h>

#include <string>

#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::InstallTree;

bool LogHas(const InstallTree& tree, const std::string& text) { return tree.Log().find(text) != std::string::npos; }

TEST(FrozenServer, TheLinkIsDroppedReLoginsAreRetriedAndTheClientIsBackOnceItThaws) {
  test_rig::FiveServers servers;
  InstallTree tree(InstallTree::Options{"", servers.Directory(), true, false});
  tree.SetEnv("ORVANE_WAITS", "heart_beat=200,heart_beat_answer=600,reconnect=100,connect=800");
  tree.WritePackage(std::string(test_rig::kReportScript) + R"lua(
local main = GetGlobalObject("Orvane.MainDll.Obj")
local timeouts = 0
GetGlobalObject("Orvane.OvLogin.Obj"):AttachResultListener("WM_LOGIN_DONE_MSG", function() Report({login = "done"}) end)
main:AttachResultListener("WM_CONNECT_TIMEOUT", function()
  timeouts = timeouts + 1
  Report({timeouts = timeouts})
end)
main:AttachResultListener("WM_NET_RECOVERY", function() Report({recovered = true}) end)
main:JudgeUserIdentify("77", "secret", 1)
)lua");
  const auto client = tree.Start({"-AdminAuto"});
  ASSERT_TRUE(tree.WaitForReport("\"login\":\"done\"")) << client->output() << tree.Log();

  servers.main.Stall(true);
  EXPECT_TRUE(test_support::WaitUntil([&] { return LogHas(tree, "ServerNo=1 no answer"); }, test_support::PollStep()))
      << tree.Log();
  EXPECT_TRUE(tree.WaitForReport("\"timeouts\":2")) << tree.Log();
  servers.main.Stall(false);
  EXPECT_TRUE(tree.WaitForReport("\"recovered\":true")) << tree.Log();
  EXPECT_TRUE(LogHas(tree, "ORVANE_WAITS sets the waits"));
}

}  // namespace
