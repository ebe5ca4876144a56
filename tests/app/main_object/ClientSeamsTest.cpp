// What the client's parts plug into, on a client logged in through the five loopback
// servers: hooks on every new transfer link, the completion hooks of two parts (a login
// apart from a reconnect), the log-out hooks, the one road to the transfer link across
// re-logins and log-outs, and the link's clock offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_object/LoginSession.h"
#include "app/shell/BuildConfig.h"
#include "client/OimThread.h"
#include "tests/rig/LoginRig.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::FastOptions;
using test_rig::LoginRig;
using test_rig::StartedClient;

class Seen {
 public:
  void Add(std::string line) {
    std::scoped_lock guard(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::scoped_lock guard(mutex_);
    return std::exchange(lines_, {});
  }
  std::size_t Size() {
    std::scoped_lock guard(mutex_);
    return lines_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One part's hook, appended as each part of the client appends its own.
void AddPart(ClientOptions& options, const std::string& part, Seen& seen) {
  options.completion_hooks.push_back(
      {part, [&seen, part](std::uint64_t id) { seen.Add(part + " once " + std::to_string(id)); },
       [&seen, part](std::uint64_t id) { seen.Add(part + " every " + std::to_string(id)); },
       [&seen, part] { seen.Add(part + " log-out"); }});
}

void RunLuaInLoop(LoginRig& rig, const std::string& lua) {
  rig.client.Run([&] {
    ASSERT_EQ(luaL_dostring(StartedClient::State(), lua.c_str()), 0);
    platform::PostQuit(0);
  });
}

TEST(ClientSeams, EveryNewLinkIsSeenBeforeItStartsAndAReconnectIsNoNewLogin) {
  Seen seen;
  ClientOptions options = FastOptions();
  options.transfer_link_hooks.push_back(
      [&seen](OimThread& link) { seen.Add(link.started() ? "link already started" : "new link"); });
  AddPart(options, "notices", seen);
  AddPart(options, "files", seen);
  LoginRig rig("", options);

  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", LoginRig::kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  ASSERT_TRUE(test_support::WaitUntil([&] { return seen.Size() >= 5; }, test_support::PollStep()));
  EXPECT_EQ(seen.Take(), (std::vector<std::string>{"new link", "notices once 77", "files once 77", "notices every 77",
                                                   "files every 77"}));

  rig.client.Run([&] {
    rig.log.StopAt("WM_NET_RECOVERY/");
    rig.servers.main.CloseConnection();
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  // On a loaded machine the recovery may replace the link it made once more before it
  // completes; what counts is a new link first and no once-per-login hook.
  std::vector<std::string> recovery;
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        for (std::string& line : seen.Take()) recovery.push_back(std::move(line));
        return std::count(recovery.begin(), recovery.end(), "files every 77") > 0;
      },
      test_support::PollStep()));
  const auto first_other = std::find_if(recovery.begin(), recovery.end(), [](const std::string& line) {
    return line != "new link";
  });
  EXPECT_NE(first_other, recovery.begin()) << "a new link before the hooks";
  EXPECT_EQ(std::vector<std::string>(first_other, recovery.end()),
            (std::vector<std::string>{"notices every 77", "files every 77"}));

  RunLuaInLoop(rig, "main:ReturnInitStatus()");
  EXPECT_EQ(seen.Take(), (std::vector<std::string>{"notices log-out", "files log-out"}));

  // A login by the scripts after that is a new login, of another user here.
  rig.Run("main:JudgeUserIdentify('78', 'secret', 1)", LoginRig::kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  ASSERT_TRUE(test_support::WaitUntil([&] { return seen.Size() >= 5; }, test_support::PollStep()));
  EXPECT_EQ(seen.Take(), (std::vector<std::string>{"new link", "notices once 78", "files once 78", "notices every 78",
                                                   "files every 78"}));
}

// A part's thread posts to the link all the while the link is replaced by re-logins and
// taken away by a log-out: each post reaches a live link or is refused, never a freed one
// (the sanitizer builds run this).
TEST(ClientSeams, TheRoadToTheLinkNeverReachesAFreedLinkAndIsRefusedAfterALogOut) {
  LoginRig rig;
  MainDll& main = rig.client.main();
  EXPECT_FALSE(main.WithTransferLink([](OimThread&) {}));
  EXPECT_EQ(main.TransferLinkState(), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> reached{0};
  std::thread part([&] {
    while (!stop.load()) {
      if (main.WithTransferLink([](OimThread& link) { link.RequestOfflineMessage(); })) ++reached;
      (void)main.TransferLinkState();
      std::this_thread::yield();
    }
  });
  struct Joined {
    std::atomic<bool>& stop;
    std::thread& part;
    ~Joined() {
      stop.store(true);
      part.join();
    }
  } joined{stop, part};
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", LoginRig::kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  EXPECT_TRUE(test_support::WaitUntil([&] { return main.TransferLinkState() == 3; }, test_support::PollStep()));
  for (int round = 0; round < 3; ++round) {
    rig.client.Run([&] {
      rig.log.StopAt("WM_NET_RECOVERY/");
      rig.servers.main.CloseConnection();
    });
    ASSERT_FALSE(rig.log.Saw("<deadline>"));
  }
  RunLuaInLoop(rig, "main:ReturnInitStatus()");
  EXPECT_FALSE(main.WithTransferLink([](OimThread&) { ADD_FAILURE() << "a link after the log-out"; }));
  EXPECT_EQ(main.TransferLinkState(), 0);
  EXPECT_GT(reached.load(), 0);
}

TEST(ClientSeams, TheLinksClockOffsetIsKeptOnTheMainObject) {
  LoginRig rig;
  rig.client.main().SetTimeOffset(123456);
  rig.Run("main:JudgeUserIdentify('77', 'secret', 1)", LoginRig::kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  // The fake server tells its own time, which is ours: the offset is within a second or
  // two of none, whatever it was before.
  EXPECT_TRUE(test_support::WaitUntil([&] { return std::llabs(rig.client.main().GetTimeOffset()) <= 2; },
                                      test_support::PollStep()));
}

}  // namespace

namespace {

TEST(ClientRig, TheDirectoryGivesEveryEntryTheClientReads) {
  test_rig::FiveServers servers;
  const BuildConfig directory(141, "3.2", servers.Directory(0, {{25, {"127.0.0.1", 4242}}}));
  EXPECT_EQ(directory.Port(1), servers.main.port());
  EXPECT_EQ(directory.Port(5), servers.discuss.port());
  for (int no : {6, 7, 8, 21, 26}) EXPECT_EQ(directory.Port(no), servers.dead_port) << no;
  EXPECT_EQ(directory.Port(25), 4242);
  EXPECT_EQ(directory.Address(23).rfind("https://127.0.0.1:", 0), 0u) << directory.Address(23);
}

}  // namespace
