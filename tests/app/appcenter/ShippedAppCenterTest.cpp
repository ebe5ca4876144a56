// The shipped client's wiring on a client logged in through the five loopback servers:
// each login fetches the app center's configuration over https and unpacks it into the
// resource folder, without the login waiting for it; a reconnect fetches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/BuildConfig.h"
#include "platform/files.h"
#include "tests/app/appcenter/AppCenterTestKit.h"
#include "tests/rig/LoginRig.h"
#include "tests/support/WaitUntil.h"

namespace {

using app_center_test::Archive;
using app_center_test::FilesBelow;
using app_center_test::HttpsServer;
using test_rig::LoginRig;
using test_rig::StartedClient;
using test_support::HttpReply;

bool HoldsArchive(const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().rfind("Config.zip", 0) == 0) return true;
  }
  return false;
}

TEST(ShippedAppCenter, EachLoginFetchesTheConfigurationWithoutWaitingForItAndAReconnectFetchesNothing) {
  HttpsServer https;
  https.http.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));  // the first login's download hangs
  https.http.Enqueue(HttpReply::Ok(Archive(), "application/zip"));
  test_rig::RigSettings settings = test_rig::ShippedSettings();
  settings.extra_entries[kAppConfigAddress] = {https.Url("/Center"), 0};
  LoginRig rig(std::move(settings));
  const std::string cwd = platform::CurrentFolder().value();

  rig.LogIn("77", "secret");  // done while its download hangs
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  ASSERT_TRUE(https.http.WaitForRequests(1));

  rig.client.Run([&] {
    rig.log.StopAt("WM_NET_RECOVERY/");
    rig.servers.main.CloseConnection();
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  // A new login ends the hanging download and fetches again. Had the reconnect fetched,
  // that download would have taken the archive and this one a 404.
  rig.client.Run([&] {
    ASSERT_EQ(luaL_dostring(StartedClient::State(), "main:ReturnInitStatus()"), 0);
    platform::PostQuit(0);
  });
  rig.LogIn("78", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  const std::string root = rig.client.root();
  const std::string target = root + "/res/app";
  ASSERT_TRUE(test_support::WaitUntil(
      [&] { return std::filesystem::exists(target + "/img/icons/a.png") && !HoldsArchive(root); },
      test_support::PollStep()));
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"img", "img/icons", "img/icons/a.png", "index.lua", "ro.txt"}));
  EXPECT_EQ(https.http.Requests().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(root + "/res/escape.txt"));
  EXPECT_EQ(platform::CurrentFolder().value(), cwd);
}

}  // namespace
