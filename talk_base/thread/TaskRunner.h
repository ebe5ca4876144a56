// Steps the tasks of one thread: runs every task that is not blocked until none moves,
// deletes the finished ones, and keeps track of the earliest time-out so that a
// subclass can arm one timer for all of them.
#pragma once

#include <cstdint>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "talk_base/thread/TaskParent.h"

namespace talk_base {

class Task;

// Lives on one thread, with all its tasks.
class TaskRunner : public TaskParent, public sigslot::has_slots<> {
 public:
  TaskRunner();
  ~TaskRunner() override;

  // Arranges for RunTasks to be called soon on the runner's thread.
  virtual void WakeTasks() = 0;
  // Task time in 100-ns units (kTaskTicksPerSecond); the monotonic clock by default.
  virtual std::int64_t CurrentTime();

  // One pass: wakes tasks whose time-out has passed, steps every task that is not
  // blocked until none moves, deletes the finished ones. No re-entry from a step.
  void RunTasks();
  // The earliest time-out time of the running tasks, or 0.
  std::int64_t NextTimeout();
  // Milliseconds until NextTimeout (0 when due), or -1 when there is none: the delay
  // for the timer a subclass arms in OnTimeoutChange.
  int MillisecondsToNextTimeout();
  // A task's time-out changed from previous to its current one.
  void RearmTimeout(Task* task, std::int64_t previous);

 protected:
  // The earliest time-out moved: re-arm the timer from NextTimeout.
  virtual void OnTimeoutChange() {}

 private:
  friend class Task;
  void StartTask(Task* task);
  void StepAllTasks(bool in_destructor);
  void WakeTimedOutTasks();
  void RecalcNextTimeout(const Task* exclude);
  void CheckForTimeoutChange(std::int64_t previous);

  std::vector<Task*> tasks_;            // owned: in start order; null while a pass deletes
  Task* next_timeout_task_ = nullptr;
  bool tasks_running_ = false;
};

}  // namespace talk_base
