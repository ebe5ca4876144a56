#include "talk_base/window/Win32Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/destroy_later.h"
#include "talk_base/window/Win32SocketServer.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// Runs a function for each message, on whatever thread dispatches it.
class FunctionHandler : public MessageHandler {
 public:
  explicit FunctionHandler(std::function<void(Message*)> f) : f_(std::move(f)) {}
  void OnMessage(Message* msg) override { f_(msg); }

 private:
  std::function<void(Message*)> f_;
};

// Runs the calling thread's window loop until pred holds; false at the deadline.
// Short slices: some conditions here are set by threads that do not post to us.
bool PumpUntil(const std::function<bool()>& pred) {
  return test_support::WaitUntil(pred, test_support::WindowLoopStep(2));
}

TEST(Win32Thread, TenPostsFromAnotherThreadMakeOneWakeUpAndOnePumpRunsThemAll) {
  Win32Thread ui;
  int ran = 0;
  FunctionHandler count([&](Message*) { ++ran; });
  std::thread([&] {
    for (int i = 0; i < 10; ++i) ui.Post(&count, i);
  }).join();

  platform::WindowMessage wake;
  ASSERT_EQ(platform::GetThreadMessage(&wake, Win32SocketServer::WakeUpMessage(), 0), platform::MessageTake::Message);
  EXPECT_EQ(wake.window, static_cast<Win32SocketServer*>(ui.SocketServer())->window());
  platform::WindowMessage more;
  EXPECT_EQ(platform::GetThreadMessage(&more, Win32SocketServer::WakeUpMessage(), 0), platform::MessageTake::TimedOut);
  EXPECT_EQ(ran, 0);
  platform::DispatchWindowMessage(wake);
  EXPECT_EQ(ran, 10);
}

TEST(Win32Thread, ADelayedPostRunsFromTheTimerWhichStopsOnceTheQueueIsEmpty) {
  std::uint32_t now_ms = 1000;  // the queue's clock, which outlives it
  Win32Thread ui;
  const platform::WindowId window = static_cast<Win32SocketServer*>(ui.SocketServer())->window();
  bool delayed_ran = false;
  bool immediate_ran = false;
  FunctionHandler record([&](Message* msg) { (msg->id == 99 ? immediate_ran : delayed_ran) = true; });
  // The queue's clock moves only when the test moves it, so however long the immediate
  // post's pump takes, the delayed message is not yet due; the timer keeps firing (in real
  // milliseconds) until it is.
  ui.SetClock([&] { return now_ms; });
  constexpr int kDelayMs = 20;
  ui.PostDelayed(kDelayMs, &record);
  ui.Post(&record, 99);
  ASSERT_TRUE(PumpUntil([&] { return immediate_ran; }));
  EXPECT_FALSE(delayed_ran);  // left to the timer
  now_ms += kDelayMs;
  ASSERT_TRUE(PumpUntil([&] { return delayed_ran; }));
  EXPECT_EQ(ui.DelayToNextMessage(), kForever);
  EXPECT_FALSE(platform::KillWindowTimer(window, Win32SocketServer::kDelayTimer));
}

// The UI thread sends to a worker while the worker sends to the UI thread, either
// through the UI thread's queue or to one of its windows: both sends complete.
TEST(Win32Thread, UiThreadAndWorkerSendingToEachOtherBothComplete) {
  for (const bool to_window : {false, true}) {
    SCOPED_TRACE(to_window ? "worker sends to a window" : "worker sends to the queue");
    Win32Thread ui;
    ASSERT_TRUE(ui.WrapCurrentThread());
    Thread worker;
    ASSERT_TRUE(worker.Start());
    int ui_ran = 0;
    FunctionHandler on_ui([&](Message*) { ++ui_ran; });
    platform::WindowId ui_window = platform::CreateMessageWindow({"UiTest", "", [&](const platform::WindowMessage& m) {
                                                                    ui_ran += m.id == platform::kFirstUserMessage;
                                                                    return std::intptr_t{0};
                                                                  }})
                                       .value();
    std::atomic<bool> busy{false};
    std::atomic<bool> worker_done{false};
    FunctionHandler on_worker([&](Message* msg) {
      if (msg->id != 1) return;
      busy = true;
      // The UI's send waits here.
      EXPECT_TRUE(test_support::WaitUntil([&] { return worker.PendingSendCount() != 0; }, test_support::PollStep()));
      const bool sent = to_window ? platform::SendWindowMessage(ui_window, platform::kFirstUserMessage).ok()
                                  : ui.Send(&on_ui, 2);
      EXPECT_TRUE(sent);
      worker_done = true;
    });
    worker.Post(&on_worker, 1);
    ASSERT_TRUE(test_support::WaitUntil([&] { return busy.load(); }, test_support::PollStep()));
    EXPECT_TRUE(worker.Send(&on_worker, 3));
    ASSERT_TRUE(PumpUntil([&] { return worker_done.load(); }));
    EXPECT_EQ(ui_ran, 1);
    worker.Stop();
    platform::DestroyWindow(ui_window);
  }
}

TEST(Win32Thread, QuitEndsTheWindowLoopWithoutStoppingTheQueue) {
  Win32Thread ui;
  FunctionHandler quit([&](Message*) { ui.Quit(); });
  ui.Post(&quit);
  ui.Run();  // returns only through the quit message
  EXPECT_FALSE(ui.IsQuitting());
  bool ran = false;
  FunctionHandler after([&](Message*) { ran = true; });
  ui.Post(&after);
  ASSERT_TRUE(PumpUntil([&] { return ran; }));
}

struct Tracked {
  explicit Tracked(bool* flag) : alive(flag) { *alive = true; }
  ~Tracked() { *alive = false; }
  bool* alive;
};

// On the UI thread the queue runs inside window messages: the wait still ends after the
// message that brought the answer, with what that answer posted next still queued.
TEST(Win32Thread, ProcessMessagesUntilEndsRightAfterTheAnsweringMessage) {
  Win32Thread ui;
  bool answered = false, after = false;
  FunctionHandler later([&](Message*) { after = true; });
  FunctionHandler answer([&](Message*) {
    answered = true;
    ui.Post(&later);
  });
  std::thread([&] { ui.Post(&answer); }).join();
  EXPECT_TRUE(ui.ProcessMessagesUntil(kForever, [&] { return answered; }));
  EXPECT_FALSE(after);
  EXPECT_TRUE(ui.ProcessMessagesUntil(test_support::kWaitDeadlineMs, [&] { return after; }));

  EXPECT_FALSE(ui.ProcessMessagesUntil(1, [] { return false; }));  // the limit
  platform::PostQuit(0);
  EXPECT_FALSE(ui.ProcessMessagesUntil(kForever, [] { return false; }));
}

TEST(Win32Thread, ADeferredDestroyIsFreedByThePumpNotInPlace) {
  Win32Thread ui;
  bool alive = false;
  DestroyLater(&ui, std::make_unique<Tracked>(&alive));
  EXPECT_TRUE(alive);
  ASSERT_TRUE(PumpUntil([&] { return !alive; }));
}

}  // namespace
}  // namespace talk_base
