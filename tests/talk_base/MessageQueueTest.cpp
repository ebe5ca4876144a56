/*
 * Tests the message queue's ordering, timing, clearing and shutdown rules on a manual socket
 * server, whose clock the test sets and whose waits advance that clock by the time asked. Most
 * tests build a ManualQueue, post messages to a RecordingHandler, then drain with Get and Dispatch
 * and compare the recorded ids. The server also records each wait the queue asks of it, so tests
 * can check how long Get blocked. TrackedData sets a flag when it is deleted, which shows who
 * frees a message's data and when. The last two tests use real threads to check that clearing a
 * dying handler from every queue neither deadlocks nor races with a queue being destroyed.
 */
#include "talk_base/thread/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"
#include "talk_base/thread/destroy_later.h"
#include "tests/support/LogCapture.h"
#include "tests/talk_base/QueueFakes.h"

namespace {

using queue_fakes::ManualSocketServer;
using queue_fakes::RecordingHandler;
using queue_fakes::TrackedData;
using talk_base::Message;
using talk_base::MessageQueue;
using Ids = std::vector<std::uint32_t>;

// A queue on the manual server and clock.
struct ManualQueue {
  // Pointing the queue at the server's clock makes every change to server.now the time the queue
  // sees when it computes triggers and delays.
  ManualQueue() { queue.SetClock(server.Clock()); }
  // Runs everything that is due now, without moving the clock.
  Ids RunDue() {
    Message msg;
    while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
    return handler.ids();
  }
  ManualSocketServer server;
  // Declared after the server so the server is built first and destroyed last, outliving the queue
  // that holds a pointer to it.
  MessageQueue queue{&server};
  RecordingHandler handler;
};

TEST(MessageQueue, RunsMessagesInPostingAndTriggerOrder) {
  struct Case {
    const char* what;
    std::function<void(MessageQueue&, RecordingHandler*, std::uint32_t now)> post;
    Ids want;
  };
  const Case cases[] = {
      {"three zero delays in posting order",
       [](MessageQueue& q, RecordingHandler* h, std::uint32_t) {
         q.PostDelayed(0, h, 1);
         q.PostDelayed(0, h, 2);
         q.PostDelayed(0, h, 3);
       },
       {1, 2, 3}},
      {"equal triggers in posting order, whatever came between",
       [](MessageQueue& q, RecordingHandler* h, std::uint32_t now) {
         // With now = N, message 3 is a plain Post and comes out first; 2 is due at N-5 and 1 and
         // 4 both at N, so 2 runs next and the tie between 1 and 4 keeps posting order: 3, 2, 1,
         // 4.
         q.PostAt(now, h, 1);
         q.PostDelayed(-5, h, 2);
         q.Post(h, 3);
         q.PostAt(now, h, 4);
       },
       {3, 2, 1, 4}},
      {"a passed trigger runs behind what was already posted",
       [](MessageQueue& q, RecordingHandler* h, std::uint32_t) {
         // Already 10 ms overdue, yet the expected order puts it behind the two plain posts made
         // after it.
         q.PostDelayed(-10, h, 1);
         q.Post(h, 2);
         q.Post(h, 3);
       },
       {2, 3, 1}},
      {"future messages wait",
       [](MessageQueue& q, RecordingHandler* h, std::uint32_t) {
         // RunDue never moves the clock, so the message due 1 ms ahead stays pending.
         q.PostDelayed(1, h, 1);
         q.Post(h, 2);
       },
       {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh queue for each case, so pending messages and recorded ids never carry over between
    // cases.
    ManualQueue m;
    c.post(m.queue, &m.handler, m.server.now);
    EXPECT_EQ(m.RunDue(), c.want);
  }
}

TEST(MessageQueue, DelayedMessagesRunAtTheirTimeAcrossAClockWrap) {
  ManualQueue m;
  m.server.now = 0xFFFFFF00u;  // 256 ms before the millisecond clock wraps
  m.queue.PostDelayed(5000, &m.handler, 3);
  m.queue.PostDelayed(300, &m.handler, 2);  // due after the wrap
  m.queue.PostDelayed(100, &m.handler, 1);  // due before it
  // The expected 100 shows triggers are compared across the wrap: 0xFFFFFF00 + 300 wraps to 44,
  // yet that message still counts as later than the one at 0xFFFFFF00 + 100.
  EXPECT_EQ(m.queue.DelayToNextMessage(), 100);
  const std::uint32_t start = m.server.now;
  std::vector<std::uint32_t> at;
  Message msg;
  // Each Get waits only until the next trigger and the fake server moves its clock by that wait,
  // so the offsets record when each message came due; three rounds bound the loop if Get keeps
  // succeeding.
  for (int i = 0; i < 3 && m.queue.Get(&msg, 10000); ++i) {
    // Unsigned subtraction gives the right offset after the wrap: 44 - 0xFFFFFF00 is 300 modulo
    // 2^32.
    at.push_back(m.server.now - start);
    m.queue.Dispatch(&msg);
  }
  EXPECT_EQ(m.handler.ids(), (Ids{1, 2, 3}));
  EXPECT_EQ(at, (std::vector<std::uint32_t>{100, 300, 5000}));
  EXPECT_EQ(m.queue.DelayToNextMessage(), talk_base::kForever);
}

TEST(MessageQueue, GetOnAnEmptyQueueWaitsOnceWithoutBlocking) {
  ManualQueue m;
  Message msg;
  // Even with nothing queued and a zero timeout, Get asks the server to wait once, for 0 ms.
  EXPECT_FALSE(m.queue.Get(&msg, 0));
  EXPECT_EQ(m.server.waits, (std::vector<int>{0}));
}

TEST(MessageQueue, GetWaitsNoLongerThanAsked) {
  ManualQueue m;
  m.queue.PostDelayed(500, &m.handler, 1);
  Message msg;
  // The message is due at 500, so this Get waits its full 200 ms and returns nothing.
  EXPECT_FALSE(m.queue.Get(&msg, 200));
  EXPECT_EQ(m.server.waits, (std::vector<int>{200}));
  // Now 300 ms remain until the trigger, so the wait is cut to 300 rather than the 400 allowed.
  EXPECT_TRUE(m.queue.Get(&msg, 400));  // due 300 ms into this wait
  EXPECT_EQ(m.server.waits, (std::vector<int>{200, 300}));
  m.queue.Dispatch(&msg);
}

TEST(MessageQueue, DisposeMessagesAreNeverDispatched) {
  ManualQueue m;
  bool deleted = false;
  // A dispose message with no handler is never handed to a handler; draining the queue deletes its
  // data instead.
  m.queue.Post(nullptr, talk_base::kDisposeMessageId, new TrackedData(&deleted));
  m.queue.Post(&m.handler, 5);
  EXPECT_EQ(m.RunDue(), (Ids{5}));
  EXPECT_TRUE(deleted);
}

TEST(MessageQueue, DestroyLaterFreesTheObjectWhenTheQueueRunsAgain) {
  ManualQueue m;
  bool deleted = false;
  auto object = std::make_unique<TrackedData>(&deleted);
  // Ownership moves into the queue; the object lives until the queue next processes its messages.
  talk_base::DestroyLater(&m.queue, std::move(object));
  EXPECT_FALSE(deleted);
  m.RunDue();
  EXPECT_TRUE(deleted);

  bool kept = false;  // a stopping queue keeps it until the queue itself goes
  {
    ManualQueue stopping;
    stopping.queue.Quit();
    talk_base::DestroyLater(&stopping.queue, std::make_unique<TrackedData>(&kept));
    EXPECT_FALSE(kept);
  }
  // Leaving the scope destroyed the stopping queue, and only then was the object freed.
  EXPECT_TRUE(kept);
}

TEST(MessageQueue, ClearRemovesMatchingMessagesWherevertheyWait) {
  struct Case {
    const char* what;
    bool other_handler;
    std::uint32_t id;
    Ids left;
  };
  const Case cases[] = {
      {"every message of the handler", false, talk_base::kAnyMessageId, {9}},
      {"one id of the handler", false, 2, {1, 9, 1, 3}},
      {"one id of any handler", true, 1, {2, 9, 3}},
      {"everything", true, talk_base::kAnyMessageId, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualQueue m;
    RecordingHandler other;
    // Draining order is 1, 2, 9, 1, 3: the two overdue delayed messages come after the plain
    // posts.
    m.queue.Post(&m.handler, 1);
    m.queue.Post(&m.handler, 2);
    m.queue.Post(&other, 9);
    m.queue.PostDelayed(-1, &m.handler, 1);
    m.queue.PostDelayed(-1, &m.handler, 3);
    Message peeked;
    // Clear must also find a message held in the peeked slot, not only those still in the lists.
    ASSERT_TRUE(m.queue.Peek(&peeked));  // the first message is now kept as peeked
    talk_base::MessageList removed;
    // A null handler matches any handler; with kAnyMessageId every id of the chosen handler or
    // handlers matches.
    m.queue.Clear(c.other_handler ? nullptr : &m.handler, c.id, &removed);
    EXPECT_EQ(m.queue.PendingMessageCount(), c.left.size());
    Ids ran;
    Message msg;
    while (m.queue.Get(&msg, 0)) ran.push_back(msg.id);
    EXPECT_EQ(ran, c.left);
    // Every one of the five messages is either handed back in the removed list or still pending.
    EXPECT_EQ(removed.size() + c.left.size(), 5u);
  }
}

TEST(MessageQueue, ClearDeletesTheDataOfRemovedMessages) {
  ManualQueue m;
  bool posted = false, delayed = false, kept = false;
  m.queue.Post(&m.handler, 1, new TrackedData(&posted));
  m.queue.PostDelayed(1000, &m.handler, 2, new TrackedData(&delayed));
  m.queue.Post(&m.handler, 3, new TrackedData(&kept));
  // Without a list to receive them, Clear deletes the data of what it removes, whether the message
  // was due now or delayed.
  m.queue.Clear(&m.handler, 1);
  m.queue.Clear(&m.handler, 2);
  EXPECT_TRUE(posted);
  EXPECT_TRUE(delayed);
  EXPECT_FALSE(kept);
  EXPECT_EQ(m.RunDue(), (Ids{3}));
  EXPECT_TRUE(kept);  // deleted by the handler it was handed to
}

TEST(MessageQueue, DestroyedHandlerLeavesEveryQueue) {
  ManualQueue a, b;
  bool deleted_a = false, deleted_b = false;
  {
    // Destroying this handler at the end of the block removes its messages from both queues,
    // including the delayed one in b, and deletes their data.
    RecordingHandler doomed;
    a.queue.Post(&doomed, 1, new TrackedData(&deleted_a));
    b.queue.PostDelayed(50, &doomed, 2, new TrackedData(&deleted_b));
    a.queue.Post(&a.handler, 3);
  }
  EXPECT_TRUE(deleted_a);
  EXPECT_TRUE(deleted_b);
  EXPECT_EQ(a.RunDue(), (Ids{3}));
  EXPECT_EQ(b.queue.PendingMessageCount(), 0u);
}

TEST(MessageQueue, StoppingQueueRefusesPostsAndDeletesTheirData) {
  ManualQueue m;
  // While quitting, posts are refused and their data deleted; Restart makes the queue accept posts
  // again.
  m.queue.Quit();
  bool deleted = false;
  m.queue.Post(&m.handler, 1, new TrackedData(&deleted));
  m.queue.PostDelayed(0, &m.handler, 2);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(m.queue.PendingMessageCount(), 0u);
  m.queue.Restart();
  m.queue.Post(&m.handler, 3);
  EXPECT_EQ(m.RunDue(), (Ids{3}));
}

TEST(MessageQueue, LateTimeSensitiveMessageIsDeliveredWithAWarning) {
  test_support::LogCapture log(talk_base::LS_WARNING);
  ManualQueue m;
  // The last argument marks the message time sensitive; message 7 is taken 400 ms after posting,
  // which must log a warning with that delay.
  m.queue.Post(&m.handler, 7, nullptr, true);
  m.queue.Post(&m.handler, 8, nullptr, true);
  m.server.now += 400;
  Message msg;
  ASSERT_TRUE(m.queue.Get(&msg, 0));
  EXPECT_EQ(msg.id, 7u);
  EXPECT_TRUE(log.Contains("talk_base::MessageQueue::Get: id: 7  delay: 400ms")) << log.Text();

  m.queue.Post(&m.handler, 9, nullptr, true);  // taken in time: no warning
  m.server.now += 150;
  ASSERT_TRUE(m.queue.Get(&msg, 0));
  ASSERT_TRUE(m.queue.Get(&msg, 0));
  // The trailing space ties the match to id 9 alone, not to longer ids that start with 9.
  EXPECT_FALSE(log.Contains("id: 9 "));
}

TEST(MessageQueue, PeekKeepsTheMessageForTheNextGet) {
  ManualQueue m;
  m.queue.Post(&m.handler, 4);
  Message first, second, taken;
  ASSERT_TRUE(m.queue.Peek(&first));
  // Peeking twice returns the same message and removes nothing; the following Get takes it and
  // leaves the queue empty.
  ASSERT_TRUE(m.queue.Peek(&second));
  EXPECT_EQ(first.id, 4u);
  EXPECT_EQ(second.id, 4u);
  ASSERT_TRUE(m.queue.Get(&taken, 0));
  EXPECT_EQ(taken.id, 4u);
  EXPECT_FALSE(m.queue.Get(&taken, 0));
}

}  // namespace

// A queued message whose data owns another handler: destroying the first handler clears
// its message, and deleting that data destroys the second one, which clears itself from
// every queue again. That second clear must neither deadlock on the registry nor run
// while a queue is locked.
TEST(MessageQueue, DataThatOwnsAHandlerIsDeletedOutsideEveryLock) {
  // Dispatching deletes the data, and here the data owns a second Owner, so its destruction runs a
  // handler destructor from inside another handler's cleanup.
  struct Owner : talk_base::MessageHandler {
    void OnMessage(talk_base::Message* msg) override { delete msg->data; }
  };
  // Runs on its own thread so the main thread can bound the wait and report a deadlock instead of
  // blocking in the call itself.
  auto done = std::async(std::launch::async, [] {
    talk_base::MessageQueue queue;
    auto first = std::make_unique<Owner>();
    queue.Post(first.get(), 1, new talk_base::TypedMessageData<std::unique_ptr<Owner>>(std::make_unique<Owner>()));
    queue.Post(first.get(), 2, new talk_base::TypedMessageData<std::unique_ptr<Owner>>(std::make_unique<Owner>()));
    first.reset();  // clears both messages through the registry
    queue.Post(nullptr, 3);
    // The message with no handler is cleared too, so the expected count of zero covers every
    // message posted.
    queue.Clear(nullptr);
    return queue.PendingMessageCount();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(done.get(), 0u);
}

// A handler dying on one thread clears its messages from every queue while another
// thread destroys a queue: the clearing must not read the dying queue's dispatch table,
// which its destructors rewrite (ThreadSanitizer reports that read as a race).
TEST(MessageQueue, HandlersDyingWhileQueuesAreDestroyedElsewhere) {
  struct DerivedThread : talk_base::Thread {
    // Stop runs from the derived destructor, before the base Thread destructor.
    ~DerivedThread() override { Stop(); }
  };
  std::atomic<bool> done{false};
  // Each handler built and destroyed here clears itself from every registered queue, racing with
  // the queues created and destroyed in the loop below.
  std::thread churn([&] {
    while (!done.load()) RecordingHandler dying;
  });
  // Many rounds give ThreadSanitizer repeated chances to see the clearing overlap a queue's
  // destruction.
  for (int round = 0; round < 200; ++round) {
    RecordingHandler handler;
    {
      MessageQueue queue;
      queue.Post(&handler, 1);  // active: listed in the registry
    }
    {
      DerivedThread thread;
      thread.Start();
      // Destroying the thread right after posting tears it down while the message may still be
      // queued.
      thread.Post(&handler, 2);
    }
  }
  done = true;
  churn.join();
}
