#include "talk_base/thread/SignalThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/ScopedCurrentThread.h"
#include "talk_base/window/Win32Thread.h"
#include "tests/support/WaitUntil.h"
#include "tests/talk_base/QueueFakes.h"

namespace {

using queue_fakes::WaitUntil;
using talk_base::SignalThread;
using talk_base::Thread;

// What the tests watch of a signal thread, kept outside it since it deletes itself.
struct Watch {
  std::atomic<bool> go{false};  // lets DoWork finish
  std::atomic<int> work_runs{0};
  std::atomic<bool> work_ended{false};
  int done_signals = 0;
  int stops = 0;
  bool deleted = false;
  Thread* signalled_on = nullptr;
};

class Work : public SignalThread {
 public:
  explicit Work(Watch* watch) : watch_(watch) {}

 protected:
  ~Work() override { watch_->deleted = true; }
  void DoWork() override {
    ++watch_->work_runs;
    while (!watch_->go && ContinueWork()) std::this_thread::yield();  // ends early once destroyed
    watch_->work_ended = true;
  }
  void OnWorkStop() override { ++watch_->stops; }

 private:
  Watch* watch_;
};

// Receives SignalWorkDone on the creating thread and does what the test asks there.
struct Listener : sigslot::has_slots<> {
  explicit Listener(Watch* w) : watch(w) {}
  void OnDone(SignalThread* thread) {
    ++watch->done_signals;
    watch->signalled_on = Thread::Current();
    if (release_in_handler) thread->Release();
  }
  Watch* watch;
  bool release_in_handler = false;
};

// Runs the creating thread's messages until the condition holds.
bool PumpUntil(const std::function<bool()>& done) {
  return test_support::WaitUntil(done, test_support::ThreadQueueStep(*talk_base::CurrentThread(), 1));
}

TEST(SignalThread, ReleaseInTheHandlerDeletesItRightAfter) {
  Watch watch;
  Listener listener(&watch);
  listener.release_in_handler = true;
  auto* work = new Work(&watch);
  work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
  work->Start();
  watch.go = true;
  ASSERT_TRUE(PumpUntil([&] { return watch.deleted; }));
  EXPECT_EQ(watch.done_signals, 1);
  EXPECT_EQ(watch.signalled_on, talk_base::CurrentThread());
}

TEST(SignalThread, ReleasedWhileRunningStillSignalsThenGoes) {
  Watch watch;
  Listener listener(&watch);
  auto* work = new Work(&watch);
  work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
  work->Start();
  work->Release();
  EXPECT_FALSE(watch.deleted);
  watch.go = true;
  ASSERT_TRUE(PumpUntil([&] { return watch.deleted; }));
  EXPECT_EQ(watch.done_signals, 1);
}

TEST(SignalThread, DestroyWithoutWaitAbandonsTheWork) {
  Watch watch;
  Listener listener(&watch);
  auto* work = new Work(&watch);
  work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
  work->Start();
  work->Destroy(false);
  EXPECT_EQ(watch.stops, 1);
  EXPECT_FALSE(watch.deleted);  // the worker still runs: gone once its done message arrives
  ASSERT_TRUE(PumpUntil([&] { return watch.deleted; }));
  EXPECT_EQ(watch.done_signals, 0);
}

TEST(SignalThread, DestroyWithWaitReturnsOnceTheWorkerEnded) {
  Watch watch;
  Listener listener(&watch);
  auto* work = new Work(&watch);
  work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
  work->Start();
  ASSERT_TRUE(WaitUntil([&] { return watch.work_runs == 1; }));
  work->Destroy(true);  // quits the worker's queue: DoWork's loop ends without go
  EXPECT_TRUE(watch.work_ended);
  EXPECT_TRUE(watch.deleted);
  talk_base::CurrentThread()->ProcessMessages(0);  // its done message went with it
  EXPECT_EQ(watch.done_signals, 0);
}

TEST(SignalThread, CompleteWorkCanRunAgain) {
  Watch watch;
  Listener listener(&watch);
  auto* work = new Work(&watch);
  work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
  watch.go = true;
  work->Start();
  ASSERT_TRUE(PumpUntil([&] { return watch.done_signals == 1; }));
  work->Start();
  ASSERT_TRUE(PumpUntil([&] { return watch.done_signals == 2; }));
  EXPECT_EQ(watch.work_runs, 2);
  EXPECT_FALSE(watch.deleted);
  work->Destroy(false);  // complete: deleted at once
  EXPECT_TRUE(watch.deleted);
}

TEST(SignalThread, DestroyBeforeStartDeletesAtOnce) {
  Watch watch;
  auto* work = new Work(&watch);
  work->Destroy(true);
  EXPECT_TRUE(watch.deleted);
  EXPECT_EQ(watch.work_runs, 0);
}

TEST(SignalThread, WorkerPostsNothingOnceTheCreatingQueueIsGone) {
  Watch watch;
  Listener listener(&watch);
  std::thread creator([&] {
    Work* work = nullptr;
    {
      talk_base::ScopedCurrentThread scoped;  // the creating thread's queue
      work = new Work(&watch);
      work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
      work->Start();
    }
    watch.go = true;
    ASSERT_TRUE(WaitUntil([&] { return watch.work_ended.load(); }));
    work->Destroy(true);  // the creator still holds its reference: give it up
  });
  creator.join();
  EXPECT_TRUE(watch.deleted);
  EXPECT_EQ(watch.done_signals, 0);
}

// The creating thread's queue goes while the work runs, or while its done message waits
// there; the creator gave the object up before that, or does after. No done message will
// ever free it, yet the worker is joined and the object freed, by the queue's teardown or
// by the creator's last call, and nobody hears of the abandoned work.
TEST(SignalThread, WorkWhoseCreatingThreadGoesFirstIsStillJoinedAndFreed) {
  using Step = void (*)(SignalThread*);
  const Step release = [](SignalThread* work) { work->Release(); };
  const Step destroy = [](SignalThread* work) { work->Destroy(false); };
  struct Case {
    const char* name;
    bool done_message_queued;  // the work has ended before the queue goes
    Step before_queue_goes;
    Step after_queue_went;
  };
  const Case cases[] = {
      {"released while running", false, release, nullptr},
      {"released, done message queued", true, release, nullptr},
      {"destroyed without wait while running", false, destroy, nullptr},
      {"destroyed without wait, done message queued", true, destroy, nullptr},
      {"released after the queue went", false, nullptr, release},
      {"destroyed without wait after the queue went", false, nullptr, destroy},
  };
  for (const Case& c : cases) {
    Watch watch;
    Listener listener(&watch);
    std::thread creator([&] {
      Work* work = nullptr;
      {
        talk_base::ScopedCurrentThread queue;
        work = new Work(&watch);
        work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
        work->Start();
        if (c.done_message_queued) {
          watch.go = true;
          ASSERT_TRUE(WaitUntil([&] { return watch.work_ended && queue.PendingMessageCount() > 0; }));
        } else {
          ASSERT_TRUE(WaitUntil([&] { return watch.work_runs == 1; }));
        }
        if (c.before_queue_goes != nullptr) c.before_queue_goes(work);
      }
      if (c.after_queue_went != nullptr) c.after_queue_went(work);
      EXPECT_TRUE(watch.deleted) << c.name;
      EXPECT_TRUE(watch.work_ended) << c.name;
      watch.go = true;  // a worker left running would otherwise never end
      WaitUntil([&] { return watch.work_ended.load(); });
    });
    creator.join();
    EXPECT_EQ(watch.done_signals, 0) << c.name;
  }
}

// The creating thread is a window thread, whose socket server goes in its own destructor:
// a done post that got into that teardown would wake a server being freed. ThreadSanitizer
// sees it in most rounds; the rounds make a miss unlikely.
TEST(SignalThread, WorkEndingAsItsCreatingWindowThreadIsDestroyedPostsNothingIntoIt) {
  for (int round = 0; round < 20; ++round) {
    Watch watch;
    Listener listener(&watch);
    std::thread creator([&] {
      Work* work = nullptr;
      {
        talk_base::Win32Thread ui;
        ASSERT_TRUE(ui.WrapCurrentThread());
        work = new Work(&watch);
        work->SignalWorkDone.Connect(&listener, &Listener::OnDone);
        work->Start();
        watch.go = true;  // the worker's done post now races the teardown below
      }
      ASSERT_TRUE(WaitUntil([&] { return watch.work_ended.load(); }));
      work->Destroy(true);  // no completion can come: give up the creator's reference
    });
    creator.join();
    EXPECT_TRUE(watch.deleted);
    EXPECT_EQ(watch.done_signals, 0);
  }
}

}  // namespace
