#include "talk_base/thread/Task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "talk_base/thread/TaskRunner.h"

namespace {

using talk_base::Task;
using talk_base::kTaskTicksPerSecond;

// A runner on a manual clock whose passes the test runs by hand.
class ManualRunner : public talk_base::TaskRunner {
 public:
  void WakeTasks() override { ++wakes; }
  std::int64_t CurrentTime() override { return now; }
  void OnTimeoutChange() override { ++timeout_changes; }
  ~ManualRunner() override = default;

  std::int64_t now = 1000;
  int wakes = 0;
  int timeout_changes = 0;
};

// A task whose start handler the test scripts; it writes its calls to a shared log and
// notes its deletion there too.
class ScriptedTask : public Task {
 public:
  ScriptedTask(talk_base::TaskParent* parent, std::string name, std::vector<std::string>* log)
      : Task(parent), name_(std::move(name)), log_(log) {
    SignalTimeout.Connect(&timeouts_, &TimeoutCounter::OnTimeout);
  }
  ~ScriptedTask() override { log_->push_back(name_ + " deleted"); }

  std::function<int()> start = [] { return STATE_DONE; };
  int timeout_signals() const { return timeouts_.count; }
  using Task::StateName;

 protected:
  int ProcessStart() override {
    log_->push_back(name_ + " start");
    return start();
  }
  int OnTimeout() override {
    log_->push_back(name_ + " timeout");
    return Task::OnTimeout();
  }

 private:
  struct TimeoutCounter : sigslot::has_slots<> {
    void OnTimeout() { ++count; }
    int count = 0;
  } timeouts_;
  std::string name_;
  std::vector<std::string>* log_;
};

using Log = std::vector<std::string>;

TEST(Task, BlockedTaskWaitsForItsWake) {
  Log log;  // outlives the runner, whose destruction deletes tasks that log
  ManualRunner runner;
  auto* task = new ScriptedTask(&runner, "t", &log);
  int calls = 0;
  task->start = [&] { return ++calls == 1 ? Task::STATE_BLOCKED : Task::STATE_DONE; };
  task->Start();
  EXPECT_EQ(runner.wakes, 1);
  runner.RunTasks();
  EXPECT_TRUE(task->IsBlocked());
  EXPECT_EQ(task->GetState(), Task::STATE_START);
  runner.RunTasks();
  EXPECT_EQ(log, (Log{"t start"}));  // still blocked: not stepped
  task->Wake();
  runner.RunTasks();
  EXPECT_EQ(log, (Log{"t start", "t start", "t deleted"}));
}

TEST(Task, TimeOutFiresFiveSecondsAfterTheLastStateChange) {
  struct Case {
    const char* what;
    std::int64_t after;  // 100-ns ticks after the task blocked
    bool woken;
    bool timed_out;
  };
  const Case cases[] = {
      {"just before, woken", 5 * kTaskTicksPerSecond - 1, true, false},
      {"at the time, woken", 5 * kTaskTicksPerSecond, true, true},
      {"well past, never woken", 60 * kTaskTicksPerSecond, false, true},
      {"at the time, never woken", 5 * kTaskTicksPerSecond, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;  // outlives the runner, whose destruction deletes tasks that log
    ManualRunner runner;
    auto* task = new ScriptedTask(&runner, "t", &log);
    task->start = [] { return Task::STATE_BLOCKED; };
    task->SetTimeoutSeconds(5);
    task->Start();
    runner.RunTasks();  // init -> start (the time-out starts) -> blocked
    EXPECT_EQ(runner.NextTimeout(), 1000 + 5 * kTaskTicksPerSecond);
    EXPECT_EQ(runner.MillisecondsToNextTimeout(), 5000);
    runner.now += c.after;
    if (c.woken) task->Wake();
    const int signals_before = task->timeout_signals();
    if (c.timed_out) {
      runner.RunTasks();
      EXPECT_EQ(log, (Log{"t start", "t timeout", "t deleted"}));
    } else {
      runner.RunTasks();
      EXPECT_EQ(log, (Log{"t start", "t start"}));
      EXPECT_EQ(task->timeout_signals(), signals_before);
    }
  }
}

TEST(Task, RunnerReportsWhenTheEarliestTimeOutMoves) {
  Log log;  // outlives the runner, whose destruction deletes tasks that log
  ManualRunner runner;
  auto* slow = new ScriptedTask(&runner, "slow", &log);
  auto* fast = new ScriptedTask(&runner, "fast", &log);
  slow->start = fast->start = [] { return Task::STATE_BLOCKED; };
  slow->SetTimeoutSeconds(30);
  fast->SetTimeoutSeconds(2);
  slow->Start();
  runner.RunTasks();
  EXPECT_EQ(runner.timeout_changes, 1);  // none -> 30 s
  fast->Start();
  runner.RunTasks();
  EXPECT_EQ(runner.timeout_changes, 2);  // earlier: 2 s
  EXPECT_EQ(runner.MillisecondsToNextTimeout(), 2000);
  runner.now += 2 * kTaskTicksPerSecond;
  runner.RunTasks();  // fast times out and goes; the next is slow's again
  EXPECT_EQ(runner.NextTimeout(), 1000 + 30 * kTaskTicksPerSecond);
  EXPECT_EQ(runner.MillisecondsToNextTimeout(), 28000);
  // A re-armed earliest task that moves later gives way to the one that is now earlier.
  auto* other = new ScriptedTask(&runner, "other", &log);
  other->start = [] { return Task::STATE_BLOCKED; };
  other->SetTimeoutSeconds(50);
  other->Start();
  runner.RunTasks();
  slow->SetTimeoutSeconds(1);
  EXPECT_EQ(runner.MillisecondsToNextTimeout(), 1000);
  slow->SetTimeoutSeconds(100);
  EXPECT_EQ(runner.MillisecondsToNextTimeout(), 50000);
}

TEST(Task, AbortingAParentAbortsItsChildrenWithoutHandlers) {
  Log log;  // outlives the runner, whose destruction deletes tasks that log
  ManualRunner runner;
  auto* parent = new ScriptedTask(&runner, "parent", &log);
  auto* child = new ScriptedTask(parent, "child", &log);
  auto* grandchild = new ScriptedTask(child, "grandchild", &log);
  for (ScriptedTask* t : {parent, child, grandchild}) {
    t->start = [] { return Task::STATE_BLOCKED; };
    t->Start();
  }
  runner.RunTasks();
  log.clear();
  parent->Abort();
  EXPECT_TRUE(child->IsDone());
  EXPECT_TRUE(grandchild->HasError());
  runner.RunTasks();
  EXPECT_EQ(log, (Log{"parent deleted", "child deleted", "grandchild deleted"}));
}

TEST(Task, AbortFromInsideTheStepWinsOverItsResult) {
  Log log;  // outlives the runner, whose destruction deletes tasks that log
  ManualRunner runner;
  auto* task = new ScriptedTask(&runner, "t", &log);
  task->start = [&] {
    task->Abort();
    return Task::STATE_RESPONSE;
  };
  task->Start();
  runner.RunTasks();
  EXPECT_EQ(log, (Log{"t start", "t deleted"}));
}

TEST(Task, FailedChildSetsItsParentsErrorFlag) {
  Log log;  // outlives the runner, whose destruction deletes tasks that log
  ManualRunner runner;
  auto* parent = new ScriptedTask(&runner, "parent", &log);
  parent->start = [] { return Task::STATE_BLOCKED; };
  auto* ok = new ScriptedTask(parent, "ok", &log);
  parent->Start();
  ok->Start();
  runner.RunTasks();
  EXPECT_FALSE(parent->AnyChildError());
  EXPECT_TRUE(parent->AllChildrenDone());
  auto* failing = new ScriptedTask(parent, "failing", &log);
  failing->start = [] { return Task::STATE_ERROR; };
  failing->Start();
  runner.RunTasks();
  EXPECT_TRUE(parent->AnyChildError());
  parent->Abort();
  runner.RunTasks();
}

TEST(Task, StartOnlyFromInitAndNoRunnerReentry) {
  Log log;  // outlives the runner, whose destruction deletes tasks that log
  ManualRunner runner;
  auto* task = new ScriptedTask(&runner, "t", &log);
  int nested_steps = 0;
  task->start = [&] {
    task->Start();       // no longer in init: ignored
    runner.RunTasks();   // inside a pass: returns at once
    ++nested_steps;
    return Task::STATE_BLOCKED;
  };
  task->Start();
  runner.RunTasks();
  EXPECT_EQ(nested_steps, 1);
  EXPECT_EQ(log, (Log{"t start"}));
  EXPECT_EQ(task->StateName(7), "??");
  EXPECT_EQ(task->StateName(Task::STATE_RESPONSE), "RESPONSE");
}

TEST(Task, ASecondStartBeforeTheFirstStepIsIgnored) {
  Log log;
  {
    ManualRunner runner;
    auto* task = new ScriptedTask(&runner, "t", &log);
    task->Start();
    task->Start();  // still in init: once added twice, the runner deleted it twice
    EXPECT_EQ(runner.wakes, 1);
    runner.RunTasks();
  }
  EXPECT_EQ(log, (Log{"t start", "t deleted"}));
}

TEST(Task, RunnerDeletesUnfinishedTasksWithIt) {
  Log log;
  {
    ManualRunner runner;
    auto* task = new ScriptedTask(&runner, "t", &log);
    task->start = [] { return Task::STATE_BLOCKED; };
    task->Start();
    runner.RunTasks();
  }
  EXPECT_EQ(log, (Log{"t start", "t deleted"}));
}

}  // namespace
