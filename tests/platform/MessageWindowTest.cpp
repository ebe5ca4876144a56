#include "platform/message_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/message_loop.h"
#include "platform/message_thread_queue.h"
#include "platform/registered_messages.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kPing = kFirstUserMessage + 1;
constexpr std::uint32_t kPong = kFirstUserMessage + 2;
constexpr std::uint32_t kGo = kFirstUserMessage + 3;
constexpr std::uint32_t kStop = kFirstUserMessage + 4;

WindowId MakeWindow(WindowProcedure proc, std::string class_name = "TestClass") {
  Result<WindowId> w = CreateMessageWindow({std::move(class_name), "title", std::move(proc)});
  EXPECT_TRUE(w.ok()) << w.status().message();
  return w.ok() ? *w : kNoWindow;
}

// A thread that owns one window and runs its loop until the window is told kStop.
class OwnerThread {
 public:
  explicit OwnerThread(WindowProcedure proc) {
    std::promise<WindowId> made;
    std::future<WindowId> ready = made.get_future();
    thread_ = std::thread([proc = std::move(proc), &made]() mutable {
      const WindowId self = MakeWindow([proc = std::move(proc)](const WindowMessage& m) -> std::intptr_t {
        if (m.id == kStop) {
          DestroyWindow(m.window);
          PostQuit(0);
          return 0;
        }
        return proc ? proc(m) : 0;
      });
      made.set_value(self);
      RunMessageLoop();
    });
    window_ = ready.get();
  }
  ~OwnerThread() {
    PostWindowMessage(window_, kStop);
    thread_.join();
  }
  WindowId window() const { return window_; }

 private:
  std::thread thread_;
  WindowId window_ = kNoWindow;
};

// A test whose loop takes a quit runs on a thread of its own: after a quit the thread
// refuses sends until it pumps again, which would leak into the next test.
void OnOwnThread(const std::function<void()>& body) { std::thread(body).join(); }

// Runs the calling thread's loop until pred holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& pred) {
  return test_support::WaitUntil(pred, test_support::WindowLoopStep(-1));
}

// Waits until the calling thread's queue holds a send from another thread.
bool SendQueuedHere() {
  return test_support::WaitUntil([] { return detail::CurrentQueue()->PendingSends() != 0; }, test_support::PollStep());
}

TEST(MessageWindow, CreateAndDestroyNotifyTheProcedureInOrder) {
  std::vector<std::uint32_t> seen;
  const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
    seen.push_back(m.id);
    return 0;
  });
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(WindowClassName(w), "TestClass");
  EXPECT_EQ(WindowThread(w), CurrentMessageThread());
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{kWindowCreated, kWindowDestroyed, kWindowFinalDestroy}));
}

TEST(MessageWindow, AProcedureRefusingCreationLeavesNoWindow) {
  std::vector<std::uint32_t> seen;
  Result<WindowId> w = CreateMessageWindow({"Refused", "", [&](const WindowMessage& m) -> std::intptr_t {
                                              seen.push_back(m.id);
                                              return m.id == kWindowCreated ? -1 : 0;
                                            }});
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{kWindowCreated, kWindowDestroyed, kWindowFinalDestroy}));
}

TEST(MessageWindow, CloseByDefaultDestroysAndDestroyFromAnotherThreadIsRefused) {
  const WindowId w = MakeWindow(nullptr);
  std::thread([w] { EXPECT_FALSE(DestroyWindow(w)); }).join();
  EXPECT_TRUE(IsWindow(w));
  ASSERT_TRUE(SendWindowMessage(w, kWindowClosing).ok());
  EXPECT_FALSE(IsWindow(w));
}

TEST(MessageLoop, PostsArriveInOrderAndQuitEndsTheLoopWithItsCode) {
  OnOwnThread([] {
    std::vector<std::uintptr_t> got;
    const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
      if (m.id == kPing) got.push_back(m.first);
      return 0;
    });
    std::thread poster([w] {
      for (std::uintptr_t i = 0; i < 5; ++i) PostWindowMessage(w, kPing, i);
      PostQuitToThread(WindowThread(w), 7);
    });
    EXPECT_EQ(RunMessageLoop(), 7);
    poster.join();
    EXPECT_EQ(got, (std::vector<std::uintptr_t>{0, 1, 2, 3, 4}));
    DestroyWindow(w);
  });
}

TEST(MessageLoop, MessagesForADestroyedWindowAreDropped) {
  OnOwnThread([] {
    int calls = 0;
    const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
      calls += m.id == kPing;
      return 0;
    });
    EXPECT_TRUE(PostWindowMessage(w, kPing));
    DestroyWindow(w);
    EXPECT_FALSE(PostWindowMessage(w, kPing));
    PostQuit(0);
    RunMessageLoop();
    EXPECT_EQ(calls, 0);
  });
}

TEST(MessageLoop, AFilteredTakeLeavesOtherMessagesAndTheQuitInPlace) {
  OnOwnThread([] {
    const MessageThreadId me = CurrentMessageThread();
    PostThreadMessage(me, kPing, 1);
    PostQuit(3);
    PostThreadMessage(me, kPong, 2);
    WindowMessage msg;
    ASSERT_EQ(GetThreadMessage(&msg, kPong, 0), MessageTake::Message);
    EXPECT_EQ(msg.first, 2u);
    EXPECT_EQ(GetThreadMessage(&msg, kPong, 0), MessageTake::TimedOut);
    ASSERT_EQ(GetThreadMessage(&msg, 0, 0), MessageTake::Message);
    EXPECT_EQ(msg.id, kPing);
    ASSERT_EQ(GetThreadMessage(&msg, 0, 0), MessageTake::Quit);
    EXPECT_EQ(msg.first, 3u);
  });
}

TEST(SendWindowMessage, RunsOnTheOwnerThreadAndReturnsItsResult) {
  std::thread::id ran_on;
  OwnerThread owner([&](const WindowMessage& m) -> std::intptr_t {
    ran_on = std::this_thread::get_id();
    return static_cast<std::intptr_t>(m.first) * 2 + m.second;
  });
  Result<std::intptr_t> r = SendWindowMessage(owner.window(), kPing, 20, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 41);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(SendWindowMessage, TwoThreadsSendingToEachOtherBothComplete) {
  // The main thread plays the UI thread and owns ui; the worker owns its own window.
  int ui_ran = 0;
  const WindowId ui = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
    ui_ran += m.id == kPong;
    return 5;
  });
  std::promise<std::intptr_t> worker_got;
  std::atomic<bool> worker_busy{false};
  const MessageThreadId main_thread = CurrentMessageThread();
  OwnerThread worker([&](const WindowMessage& m) -> std::intptr_t {
    if (m.id != kGo) return 9;
    worker_busy = true;
    // Busy with a posted message until the UI's send waits here, then send back.
    if (!SendQueuedHere()) {
      worker_got.set_value(-2);
      return 0;
    }
    Result<std::intptr_t> r = SendWindowMessage(ui, kPong);
    worker_got.set_value(r.ok() ? *r : -1);
    PostThreadMessage(main_thread, kPing);  // wakes our pump to look at the result
    return 0;
  });
  PostWindowMessage(worker.window(), kGo);
  // Sends go before posts: wait for kGo.
  ASSERT_TRUE(test_support::WaitUntil([&] { return worker_busy.load(); }, test_support::PollStep()));
  Result<std::intptr_t> r = SendWindowMessage(worker.window(), kPing);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 9);
  auto got = worker_got.get_future();
  // Our send may end first; the worker's then waits for our loop like any other.
  ASSERT_TRUE(PumpUntil([&] { return got.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(got.get(), 5);
  EXPECT_EQ(ui_ran, 1);  // ran here, on the main thread
  DestroyWindow(ui);
}

TEST(SendWindowMessage, FailsAtOnceForAWindowThatIsGoneOrLeaving) {
  const WindowId mine = MakeWindow(nullptr);
  ASSERT_TRUE(DestroyWindow(mine));
  Result<std::intptr_t> gone = SendWindowMessage(mine, kPing);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.status().code(), kErrorInvalidWindowHandle);

  // A window whose thread has ended.
  WindowId orphan = kNoWindow;
  std::thread([&] { orphan = MakeWindow(nullptr); }).join();
  EXPECT_FALSE(IsWindow(orphan));
  EXPECT_FALSE(SendWindowMessage(orphan, kPing).ok());

  // A thread that has taken its quit message and not pumped again.
  std::promise<WindowId> made;
  std::promise<void> checked;
  std::thread leaving([&] {
    const WindowId w = MakeWindow(nullptr);
    PostQuit(0);
    RunMessageLoop();
    made.set_value(w);
    checked.get_future().wait();
    DestroyWindow(w);
  });
  auto made_future = made.get_future();
  const WindowId w = test_support::GetWithin(made_future);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_FALSE(SendWindowMessage(w, kPing).ok());
  checked.set_value();
  leaving.join();
}

TEST(SendWindowMessage, AWaitingSendFailsWhenTheWindowIsDestroyed) {
  const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
    if (m.id == kPing) ADD_FAILURE() << "ran after its window was destroyed";
    return 0;
  });
  auto sender = std::async(std::launch::async, [w] { return SendWindowMessage(w, kPing); });
  ASSERT_TRUE(SendQueuedHere());
  DestroyWindow(w);
  Result<std::intptr_t> r = test_support::GetWithin(sender);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), kErrorInvalidWindowHandle);
}

TEST(WindowTimer, TicksRepeatedlyUntilKilled) {
  int ticks = 0;
  bool later = false;
  const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
    if (m.id != kWindowTimer) return 0;
    if (m.first == 1 && ++ticks == 3) {
      EXPECT_TRUE(KillWindowTimer(m.window, 1));
      SetWindowTimer(m.window, 2, 10);
    }
    if (m.first == 2) later = true;
    return 0;
  });
  ASSERT_TRUE(SetWindowTimer(w, 1, 1));
  ASSERT_TRUE(PumpUntil([&] { return later; }));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(KillWindowTimer(w, 1));
  DestroyWindow(w);
}

TEST(WindowTimer, PostedMessagesGoBeforeADueTick) {
  std::vector<std::uint32_t> order;
  const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
    if (m.id == kPing || m.id == kWindowTimer) order.push_back(m.id);
    return 0;
  });
  SetWindowTimer(w, 1, 0);
  PostWindowMessage(w, kPing);
  PostWindowMessage(w, kPing);
  ASSERT_TRUE(PumpUntil([&] { return order.size() >= 3; }));
  EXPECT_EQ(order[0], kPing);
  EXPECT_EQ(order[1], kPing);
  EXPECT_EQ(order[2], kWindowTimer);
  DestroyWindow(w);
}

// A loop that served sends until none was left never reached its posts or ticks while
// other threads kept sending; a round takes only the sends queued when it began.
TEST(SendWindowMessage, ASendQueuedDuringARoundWaitsBehindThePostedMessages) {
  OnOwnThread([] {
    std::vector<std::uintptr_t> order;  // kGo as 0, the sends by their number
    std::thread second;
    WindowId w = kNoWindow;
    w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
      if (m.id == kGo) order.push_back(0);
      if (m.id != kPing) return 0;
      order.push_back(m.first);
      if (m.first == 1) {
        second = std::thread([&] { (void)SendWindowMessage(w, kPing, 2); });
        EXPECT_TRUE(SendQueuedHere());  // arrives while this round runs
      }
      if (m.first == 2) PostWindowMessage(w, kPong);  // a served send alone ends no take
      return 0;
    });
    std::thread first([&] { (void)SendWindowMessage(w, kPing, 1); });
    ASSERT_TRUE(SendQueuedHere());
    PostWindowMessage(w, kGo);
    EXPECT_TRUE(PumpUntil([&] { return order.size() >= 3; }));
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{1, 0, 2}));
    first.join();
    if (second.joinable()) second.join();
    DestroyWindow(w);
  });
}

TEST(RegisteredMessages, OneNumberPerNameInTheRegisteredRange) {
  const std::uint32_t wake = RegisterMessageId("TestWakeName");
  EXPECT_GE(wake, kFirstRegisteredMessage);
  EXPECT_LE(wake, kLastRegisteredMessage);
  EXPECT_EQ(RegisterMessageId("TestWakeName"), wake);
  EXPECT_NE(RegisterMessageId("testwakename"), wake);
  std::uint32_t from_other = 0;
  std::thread([&] { from_other = RegisterMessageId("TestWakeName"); }).join();
  EXPECT_EQ(from_other, wake);
  EXPECT_EQ(RegisterMessageId(""), 0u);
}

struct Tracked {
  explicit Tracked(std::atomic<bool>* flag) : alive(flag) { *alive = true; }
  ~Tracked() { *alive = false; }
  std::atomic<bool>* alive;
};

TEST(DestroyLater, FreesAfterTheNestedSendHasUnwound) {
  std::atomic<bool> alive{false};
  auto object = std::make_unique<Tracked>(&alive);
  bool alive_after_nested_call = false;
  const WindowId w = MakeWindow([&](const WindowMessage& m) -> std::intptr_t {
    if (m.id == kPing) {  // runs inside a send from another thread
      DestroyLater(CurrentMessageThread(), std::move(object));
      alive_after_nested_call = alive;
    }
    return 0;
  });
  const MessageThreadId main_thread = CurrentMessageThread();
  // The flag is set before the wake-up is posted: the future is ready only once the
  // sender has returned, after the post, and a pump woken before then slept on to its
  // deadline.
  std::atomic<bool> sent{false};
  auto sender = std::async(std::launch::async, [w, main_thread, &sent] {
    const bool ok = SendWindowMessage(w, kPing).ok();
    sent = true;
    PostThreadMessage(main_thread, kPong);  // wakes our pump to look at the flag
    return ok;
  });
  ASSERT_TRUE(PumpUntil([&] { return sent.load(); }));
  EXPECT_TRUE(sender.get());
  EXPECT_TRUE(alive_after_nested_call);
  // The release was queued inside the send, ahead of the wake-up the pump has taken.
  EXPECT_FALSE(alive);
  DestroyWindow(w);

  // With its owner thread gone there is no stack to protect: freed at once.
  MessageThreadId ended = kNoMessageThread;
  std::thread([&] { ended = CurrentMessageThread(); }).join();
  DestroyLater(ended, std::make_unique<Tracked>(&alive));
  EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace platform
