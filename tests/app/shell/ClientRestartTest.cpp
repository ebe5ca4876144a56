// The staged client logged in through the five loopback servers, whose main server then
// resets the user's password: the client starts itself again and this one ends in order.
#include <gtest/gtest.h>

#include <string>

#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"
#include "tests/support/PacketBytes.h"

namespace {

using test_rig::InstallTree;
using test_support::PacketBytes;

// The first run logs in and reports it; the run the restart makes reports that and ends.
constexpr const char* kPackage = R"lua(
local mark = os.getenv("ORVANE_TEST_MARK")
local seen = io.open(mark, "r")
if seen then
  seen:close()
  Report({run = "again"})
  OrvaneExit()
  return
end
io.open(mark, "w"):close()
local login = GetGlobalObject("Orvane.OvLogin.Obj")
login:AttachResultListener("WM_LOGIN_DONE_MSG", function() Report({run = "first", login = "done"}) end)
GetGlobalObject("Orvane.MainDll.Obj"):JudgeUserIdentify("77", "secret", 1)
)lua";

TEST(ClientRestart, AForcedPasswordResetStartsTheClientAgainAndEndsThisOne) {
  test_rig::FiveServers servers;
  InstallTree tree(InstallTree::Options{.update_address = "", .directory_xml = servers.Directory(), .own_runtime_dir = true, .siblings = true});
  tree.SetEnv("ORVANE_TEST_MARK", tree.root() + "second-run");
  tree.WritePackage(std::string(test_rig::kReportScript) + kPackage);

  auto client = tree.Start();
  ASSERT_TRUE(tree.WaitForReport("\"login\":\"done\"")) << client->output() << tree.Log();
  ASSERT_TRUE(servers.main.SendFrame(1512020, PacketBytes().U64(77).Take()));

  const test_rig::RunResult first = client->Finish();
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_TRUE(tree.WaitForReport("\"run\":\"again\"")) << tree.Log();
  EXPECT_NE(tree.Log().find("the password was reset: the client starts again"), std::string::npos) << tree.Log();
}

}  // namespace
