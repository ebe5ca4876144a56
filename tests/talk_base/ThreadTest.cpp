#include "talk_base/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/ScopedCurrentThread.h"
#include "tests/talk_base/QueueFakes.h"

namespace {

using queue_fakes::TrackedData;
using queue_fakes::WaitUntil;
using talk_base::Message;
using talk_base::Thread;

// Runs a function for each message, on whatever thread runs the message.
class FunctionHandler : public talk_base::MessageHandler {
 public:
  explicit FunctionHandler(std::function<void(Message*)> body) : body_(std::move(body)) {}
  void OnMessage(Message* msg) override { body_(msg); }

 private:
  std::function<void(Message*)> body_;
};

TEST(Thread, PostedMessagesRunOnTheThreadInOrder) {
  Thread worker;
  std::vector<std::uint32_t> ids;
  std::atomic<bool> wrong_thread{false};
  std::atomic<int> ran{0};
  FunctionHandler handler([&](Message* msg) {
    if (Thread::Current() != &worker) wrong_thread = true;
    ids.push_back(msg->id);
    ++ran;
  });
  ASSERT_TRUE(worker.Start());
  for (std::uint32_t id = 1; id <= 5; ++id) worker.Post(&handler, id);
  ASSERT_TRUE(WaitUntil([&] { return ran == 5; }));
  worker.Stop();
  EXPECT_FALSE(wrong_thread);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST(Thread, SendReturnsAfterTheTargetRanIt) {
  Thread worker;
  ASSERT_TRUE(worker.Start());
  int value = 0;
  Thread* ran_on = nullptr;
  FunctionHandler handler([&](Message* msg) {
    ran_on = Thread::Current();
    value = static_cast<talk_base::TypedMessageData<int>*>(msg->data)->data();
    delete msg->data;
  });
  EXPECT_TRUE(worker.Send(&handler, 1, new talk_base::TypedMessageData<int>(42)));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(ran_on, &worker);

  // From a plain OS thread with no thread object of its own, too.
  std::thread plain([&] { EXPECT_TRUE(worker.Send(&handler, 2, new talk_base::TypedMessageData<int>(7))); });
  plain.join();
  EXPECT_EQ(value, 7);
}

TEST(Thread, SendToItselfRunsAtOnce) {
  Thread worker;
  ASSERT_TRUE(worker.Start());
  std::vector<int> order;
  FunctionHandler inner([&](Message*) { order.push_back(2); });
  FunctionHandler outer([&](Message*) {
    order.push_back(1);
    worker.Send(&inner);  // not queued: runs before Send returns
    order.push_back(3);
  });
  worker.Send(&outer);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Thread, ThreadsSendingToEachOtherDoNotDeadlock) {
  Thread a, b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  std::atomic<int> in_send{0};
  std::atomic<int> answered{0};
  FunctionHandler answer([&](Message*) { ++answered; });
  // Each side sends to the other while the other is itself blocked in a send.
  auto cross = [&](Thread* other) {
    return [&, other](Message*) {
      ++in_send;
      WaitUntil([&] { return in_send == 2; });
      EXPECT_TRUE(other->Send(&answer));
    };
  };
  FunctionHandler to_b(cross(&b)), to_a(cross(&a));
  a.Post(&to_b);
  b.Post(&to_a);
  ASSERT_TRUE(WaitUntil([&] { return answered == 2; }));

  // And the main thread's send to a, whose handler sends back to main.
  std::atomic<bool> back{false};
  FunctionHandler on_main([&](Message*) { back = Thread::Current() == talk_base::CurrentThread(); });
  Thread* main_thread = Thread::Current();
  ASSERT_NE(main_thread, nullptr);
  FunctionHandler bounce([&](Message*) { main_thread->Send(&on_main); });
  EXPECT_TRUE(a.Send(&bounce));
  EXPECT_TRUE(back);
}

TEST(Thread, SendToAStoppingOrEndedThreadFailsAtOnce) {
  std::atomic<bool> ran{false};
  FunctionHandler handler([&](Message*) { ran = true; });
  Thread stopping;
  stopping.Quit();
  bool kept = false;
  auto* data = new TrackedData(&kept);
  EXPECT_FALSE(stopping.Send(&handler, 1, data));
  EXPECT_FALSE(kept);  // a refused send leaves the data with the caller
  delete data;

  Thread ended;
  ASSERT_TRUE(ended.Start());
  ended.Stop();
  EXPECT_FALSE(ended.Send(&handler));

  // A thread whose loop gave up without a quit (its Run returned) refuses sends too.
  struct Once : talk_base::Runnable {
    void Run(Thread*) override {}
  } once;
  Thread finished;
  ASSERT_TRUE(finished.Start(&once));
  ASSERT_TRUE(WaitUntil([&] { return !finished.Send(&handler); }));

  // No OS thread has ever run this one: nobody would ever run the message.
  Thread never_started;
  EXPECT_FALSE(never_started.Send(&handler));
  EXPECT_FALSE(ran);
}

TEST(Thread, ClearReleasesABlockedSender) {
  Thread worker;
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> release{false}, busy_running{false};
  FunctionHandler busy([&](Message*) {
    busy_running = true;
    WaitUntil([&] { return release.load(); });
  });
  std::atomic<bool> ran{false};
  FunctionHandler target([&](Message*) { ran = true; });
  worker.Post(&busy);
  ASSERT_TRUE(WaitUntil([&] { return busy_running.load(); }));  // so the send must wait in the list
  std::atomic<int> result{-1};
  std::thread sender([&] { result = worker.Send(&target) ? 1 : 0; });
  ASSERT_TRUE(WaitUntil([&] { return worker.PendingSendCount() == 1; }));
  worker.Clear(&target);
  sender.join();
  EXPECT_EQ(result, 0);
  release = true;
  worker.Stop();
  EXPECT_FALSE(ran);
}

TEST(Thread, DestroyedThreadFreesWhatItStillHeld) {
  bool posted = false, delayed = false;
  FunctionHandler handler([](Message* msg) { delete msg->data; });
  {
    Thread worker;  // never started: nothing runs, everything is freed
    worker.Post(&handler, 1, new TrackedData(&posted));
    worker.PostDelayed(60000, &handler, 2, new TrackedData(&delayed));
  }
  EXPECT_TRUE(posted);
  EXPECT_TRUE(delayed);
}

TEST(Thread, NameIsFixedOnceStarted) {
  Thread worker;
  char expected[64];
  std::snprintf(expected, sizeof expected, "Thread 0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(&worker));
  EXPECT_EQ(worker.name(), expected);
  EXPECT_TRUE(worker.SetName("Pipe", nullptr));
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.SetName("Other", nullptr));
  EXPECT_EQ(worker.name(), "Pipe");
  EXPECT_FALSE(worker.Start());  // already started
}

TEST(Thread, PriorityAcceptsOnlyKnownValues) {
  Thread worker;
  EXPECT_FALSE(worker.SetPriority(7));
  EXPECT_FALSE(worker.SetPriority(-2));
  EXPECT_TRUE(worker.SetPriority(talk_base::PRIORITY_IDLE));
  EXPECT_EQ(worker.priority(), talk_base::PRIORITY_IDLE);
  std::atomic<bool> ran{false};
  FunctionHandler handler([&](Message*) { ran = true; });
  ASSERT_TRUE(worker.Start());
  worker.Send(&handler);
  EXPECT_TRUE(ran);
}

TEST(Thread, StopJoinsAndTheThreadCanStartAgain) {
  Thread worker;
  std::atomic<int> ran{0};
  FunctionHandler handler([&](Message*) { ++ran; });
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Send(&handler));
    worker.Stop();
    EXPECT_FALSE(worker.started());
  }
  EXPECT_EQ(ran, 2);
}

TEST(Thread, WrappedAndScopedCurrentThreads) {
  Thread* main_thread = talk_base::CurrentThread();  // the registry wraps the first thread it meets
  ASSERT_NE(main_thread, nullptr);
  EXPECT_TRUE(main_thread->IsCurrent());
  EXPECT_FALSE(main_thread->owned());
  EXPECT_FALSE(main_thread->Start());

  std::thread plain([] {
    EXPECT_EQ(talk_base::CurrentThread(), nullptr);
    {
      talk_base::ScopedCurrentThread scoped;
      EXPECT_EQ(talk_base::CurrentThread(), &scoped);
    }
    EXPECT_EQ(talk_base::CurrentThread(), nullptr);
  });
  plain.join();
}

TEST(Thread, ProcessMessagesRunsForTheGivenTime) {
  Thread* main_thread = talk_base::CurrentThread();
  std::atomic<int> ran{0};
  FunctionHandler handler([&](Message*) { ++ran; });
  main_thread->Post(&handler);
  main_thread->PostDelayed(5, &handler);
  EXPECT_TRUE(main_thread->ProcessMessages(20));
  // A loaded machine can hold this thread past the window with the delayed message due:
  // it must still come, in a later call.
  EXPECT_TRUE(test_support::WaitUntil([&] { return ran == 2; }, test_support::ThreadQueueStep(*main_thread, 10)));
  EXPECT_EQ(ran, 2);
  main_thread->Quit();
  EXPECT_FALSE(main_thread->ProcessMessages(20));
  main_thread->Restart();
}

// The wait for an answer ends once the message that brought it has run: the message the
// answer's handler posts next is still queued, long before the time limit.
TEST(Thread, ProcessMessagesUntilEndsRightAfterTheAnsweringMessage) {
  Thread* main_thread = talk_base::CurrentThread();
  bool answered = false, after = false;
  FunctionHandler later([&](Message*) { after = true; });
  FunctionHandler answer([&](Message*) {
    answered = true;
    main_thread->Post(&later);
  });
  main_thread->Post(&answer);
  EXPECT_TRUE(main_thread->ProcessMessagesUntil(talk_base::kForever, [&] { return answered; }));
  EXPECT_FALSE(after);
  EXPECT_TRUE(main_thread->ProcessMessagesUntil(test_support::kWaitDeadlineMs, [&] { return after; }));

  EXPECT_FALSE(main_thread->ProcessMessagesUntil(1, [] { return false; }));  // the limit
  main_thread->Quit();
  EXPECT_FALSE(main_thread->ProcessMessagesUntil(talk_base::kForever, [] { return false; }));
  main_thread->Restart();
}

}  // namespace
