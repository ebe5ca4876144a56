// The updater's main object between its UI thread and its runs: a run that waits on the
// UI thread while that thread starts another run or destroys the object. The UI thread
// is one of the test's making, so that a deadlock ends the test with a line instead of
// hanging it.
#include "updater/MainDll.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "talk_base/thread/Thread.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/WaitUntil.h"

namespace updater {
namespace {

// Event names in the order the UI thread's listener heard them.
std::vector<std::string> g_heard_events;

void HearEvent(lua_State*, int, const UpdaterEvent& event) { g_heard_events.push_back(event.name); }

// An http address fails the list step before any request: the first failure is retried
// unseen, the second waits on the UI thread for its "update_failed".
MainDll* ListeningMainDll() {
  g_heard_events.clear();
  MainDll* main = MainDll::GetInstance();  // this thread is its UI thread
  main->SetServerUrl("http://127.0.0.1:9/");
  main->AttachEvent(nullptr, 0, "update_prompt", HearEvent);
  main->AttachEvent(nullptr, 0, "update_failed", HearEvent);
  return main;
}

// A run's event is on its way to the UI thread and the run waits for it.
bool RunWaitsOn(talk_base::Thread& ui) { return ui.PendingSendCount() + ui.PendingMessageCount() > 0; }

TEST(UpdaterMainDll, ASecondStartWhileTheRunWaitsOnTheUiThreadReplacesIt) {
  int refused_port = 0;
  {
    test_support::FakeHttpServer gone;  // a port that was free a moment ago and now has no listener
    refused_port = gone.port();
  }
  auto ui_side = std::async(std::launch::async, [refused_port] {
    talk_base::Thread ui;
    ui.WrapCurrentThread();
    MainDll* main = ListeningMainDll();
    main->StartUpdater();
    EXPECT_TRUE(test_support::WaitUntil([&] { return RunWaitsOn(ui); }, test_support::PollStep()));
    // The second run says "getting the list" before its request is refused, so its events
    // tell themselves apart from the first run's "update_failed", which must go nowhere.
    main->SetServerUrl("https://127.0.0.1:" + std::to_string(refused_port) + "/");
    main->StartUpdater();  // joining the first run here would wait for this very thread
    EXPECT_TRUE(test_support::WaitUntil([] { return g_heard_events.size() >= 2; }, test_support::ThreadQueueStep(ui)));
    MainDll::DestroyInstance();
    return g_heard_events;
  });
  EXPECT_EQ(test_support::GetWithin(ui_side), (std::vector<std::string>{"update_prompt", "update_failed"}));
}

// An https run whose list request is under way (the server takes the connection and
// never answers), replaced by a second StartUpdater: once the replaced run is gone, its
// request is stopped, its connection closed and its thread joined, not left running on to
// its 30-second time-out with nobody to join it.
TEST(UpdaterMainDll, AReplacedRunsRequestUnderWayEndsWithTheRun) {
  std::atomic<int> closed_by_client{0};
  test_support::LoopbackListener silent([&](int fd, int stop_fd) {
    char bytes[512];
    while (test_support::WaitReadable(fd, stop_fd, -1)) {
      if (::recv(fd, bytes, sizeof bytes, 0) <= 0) {
        ++closed_by_client;
        return;
      }
    }
  });
  auto ui_side = std::async(std::launch::async, [&] {
    talk_base::Thread ui;
    ui.WrapCurrentThread();
    MainDll* main = ListeningMainDll();
    main->SetServerUrl("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
    main->StartUpdater();
    const bool asked = test_support::WaitUntil([&] { return silent.ConnectionsAccepted() == 1; },
                                               test_support::ThreadQueueStep(ui));
    main->StartUpdater();
    const bool ended = test_support::WaitUntil([&] { return closed_by_client >= 1; }, test_support::ThreadQueueStep(ui));
    MainDll::DestroyInstance();
    return asked && ended;
  });
  EXPECT_TRUE(test_support::GetWithin(ui_side, std::chrono::seconds(25)));
  silent.Stop();
}

TEST(UpdaterMainDll, DestroyedAfterTheLoopWhileTheRunWaitsOnTheUiThread) {
  auto ui_side = std::async(std::launch::async, [] {
    talk_base::Thread ui;
    ui.WrapCurrentThread();
    MainDll* main = ListeningMainDll();
    main->StartUpdater();
    EXPECT_TRUE(test_support::WaitUntil([&] { return RunWaitsOn(ui); }, test_support::PollStep()));
    MainDll::DestroyInstance();  // the loop has ended: nothing here will ever serve the run
    return g_heard_events;
  });
  EXPECT_TRUE(test_support::GetWithin(ui_side).empty());
}

}  // namespace
}  // namespace updater
