#include "client/OimPump.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "talk_base/thread/MessageQueue.h"
#include "talk_base/thread/Task.h"

namespace {

struct NoNotify : OimPumpNotify {
  void OnStateChange(int) override {}
};

// The runner's task clock (100-ns ticks) set by the test, apart from the queue's.
struct ClockedPump : OimPump {
  using OimPump::OimPump;
  std::int64_t CurrentTime() override { return ticks; }
  std::int64_t ticks = 1;
};

// Counts its time-outs where the test can still read them after the runner deleted it.
struct Waiting : talk_base::Task, sigslot::has_slots<> {
  Waiting(talk_base::TaskParent* parent, int* timeouts) : Task(parent), timeouts(timeouts) {
    SignalTimeout.Connect(this, &Waiting::OnTimedOut);
  }
  void OnTimedOut() { ++*timeouts; }
  int* timeouts;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
};

void RunDue(talk_base::MessageQueue& queue) {
  talk_base::Message msg;
  while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
}

TEST(OimPump, ATimerThatComesBeforeTheTaskClockReachesTheTimeOutIsArmedAgain) {
  constexpr std::int64_t kTicksPerMs = 10000;
  std::uint32_t queue_ms = 1000;
  talk_base::MessageQueue queue;
  queue.SetClock([&] { return queue_ms; });
  NoNotify notify;
  ClockedPump pump(&notify, &queue);
  int timeouts = 0;
  auto* task = new Waiting(&pump, &timeouts);  // the runner deletes it once it is done
  task->SetTimeoutSeconds(1);
  task->Start();
  RunDue(queue);  // started and blocked; the timer is armed for 1000 ms
  const std::int64_t deadline = pump.ticks + 1000 * kTicksPerMs;

  queue_ms += 1000;                       // the queue's millisecond is up...
  pump.ticks = deadline - kTicksPerMs / 2;  // ...half a millisecond before the task's
  RunDue(queue);
  EXPECT_EQ(timeouts, 0);

  queue_ms += 1;
  pump.ticks = deadline;
  RunDue(queue);
  EXPECT_EQ(timeouts, 1);
}

}  // namespace
