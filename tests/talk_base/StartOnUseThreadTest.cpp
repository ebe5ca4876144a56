#include "talk_base/thread/StartOnUseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/talk_base/QueueFakes.h"

namespace {

using queue_fakes::TrackedData;
using queue_fakes::WaitUntil;
using talk_base::Message;
using talk_base::StartOnUseThread;
using talk_base::Thread;

class RunHandler : public talk_base::MessageHandler {
 public:
  explicit RunHandler(std::function<void(Message*)> body) : body_(std::move(body)) {}
  void OnMessage(Message* msg) override { body_(msg); }

 private:
  std::function<void(Message*)> body_;
};

// Each road a message takes (post, delayed post, post at a time, send) starts the thread
// the first time, and the message runs on it.
TEST(StartOnUseThread, TheFirstMessageOfEachKindStartsTheThreadAndRunsOnIt) {
  const std::vector<std::function<void(StartOnUseThread&, talk_base::MessageHandler*)>> roads = {
      [](StartOnUseThread& t, talk_base::MessageHandler* h) { t.Post(h, 1); },
      [](StartOnUseThread& t, talk_base::MessageHandler* h) { t.PostDelayed(1, h, 1); },
      [](StartOnUseThread& t, talk_base::MessageHandler* h) { t.PostAt(t.Now(), h, 1); },
      [](StartOnUseThread& t, talk_base::MessageHandler* h) { EXPECT_TRUE(t.Send(h, 1)); },
  };
  for (std::size_t road = 0; road < roads.size(); ++road) {
    SCOPED_TRACE(road);
    StartOnUseThread worker;
    std::atomic<bool> on_worker{false};
    std::atomic<int> ran{0};
    RunHandler handler([&](Message*) {
      on_worker = Thread::Current() == &worker;
      ++ran;
    });
    EXPECT_FALSE(worker.started());
    roads[road](worker, &handler);
    EXPECT_TRUE(worker.started());
    ASSERT_TRUE(WaitUntil([&] { return ran == 1; }));
    EXPECT_TRUE(on_worker);
    worker.Stop();
    EXPECT_FALSE(worker.started());
  }
}

// The runnable given at construction replaces Run, as with Thread::Start.
class CountingRunnable : public talk_base::Runnable {
 public:
  void Run(Thread* thread) override {
    ++runs;
    thread->Run();
  }
  std::atomic<int> runs{0};
};

TEST(StartOnUseThread, RunsTheGivenRunnable) {
  CountingRunnable runnable;
  {
    StartOnUseThread worker(&runnable);
    std::atomic<int> ran{0};
    RunHandler handler([&](Message*) { ++ran; });
    worker.Post(&handler);
    ASSERT_TRUE(WaitUntil([&] { return ran == 1; }));
  }
  EXPECT_EQ(runnable.runs, 1);
}

// Never used: no thread, and nothing to join at the end. After Stop no message starts
// it, and the refused message's data is freed.
TEST(StartOnUseThread, AStoppedOrNeverUsedThreadIsNeverStarted) {
  { StartOnUseThread unused; }
  StartOnUseThread worker;
  worker.Stop();
  bool deleted = false;
  RunHandler handler([](Message*) {});
  worker.Post(&handler, 1, new TrackedData(&deleted));
  EXPECT_FALSE(worker.started());
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(worker.Send(&handler, 2));
  EXPECT_FALSE(worker.StartNow());
}

// First messages from many threads at once start one thread, and every message runs.
TEST(StartOnUseThread, ConcurrentFirstMessagesStartOneThread) {
  for (int round = 0; round < 20; ++round) {
    StartOnUseThread worker;
    std::atomic<int> ran{0};
    RunHandler handler([&](Message*) { ++ran; });
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) posters.emplace_back([&] { worker.Post(&handler); });
    for (std::thread& t : posters) t.join();
    ASSERT_TRUE(WaitUntil([&] { return ran == 4; }));
  }
}

// A stop racing with the first message: either the message started the thread and the
// stop joins it, or the stop came first and nothing starts.
TEST(StartOnUseThread, AStopRacingTheFirstMessageLeavesNoThreadBehind) {
  for (int round = 0; round < 50; ++round) {
    auto worker = std::make_unique<StartOnUseThread>();
    RunHandler handler([](Message*) {});
    std::thread poster([&] { worker->Post(&handler); });
    worker->Stop();
    poster.join();
    worker->Stop();
    EXPECT_FALSE(worker->started());
    worker.reset();
  }
}

}  // namespace
