// The updater's main object between its UI thread and its runs: a run that waits on the
// UI thread while that thread starts another run or destroys the object. The UI thread
// is one of the test's making, so that a deadlock ends the test with a line instead of
// hanging it.
#include "updater/MainDll.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "talk_base/thread/Thread.h"
#include "tests/support/FakeHttpServer.h"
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
