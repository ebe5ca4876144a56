/*
 * Owns the started tasks in start order and steps them on one thread, repeating passes until no
 * task moves, then deleting the finished ones. Tasks report deadline changes through RearmTimeout.
 * It keeps next_timeout_task_ at the earliest deadline and calls OnTimeoutChange when that time
 * appears, moves sooner, or the old one has passed, so a subclass can keep a single timer.
 */
#include "talk_base/thread/TaskRunner.h"

#include <algorithm>

#include "talk_base/base/clock.h"
#include "talk_base/thread/Task.h"

namespace talk_base {

TaskRunner::TaskRunner() : TaskParent(this) {}

TaskRunner::~TaskRunner() {
  // Aborting halts each child and its descendants; the final pass then deletes every done task,
  // waking no time-outs and reporting no change.
  AbortAllChildren();
  StepAllTasks(true);
}

// For example, 1,500,000,000 ns reads as 15,000,000 ticks, which is 1.5 seconds.
std::int64_t TaskRunner::CurrentTime() { return static_cast<std::int64_t>(ClockNanoseconds() / 100); }

void TaskRunner::StartTask(Task* task) {
  tasks_.push_back(task);
  RearmTimeout(task, 0);
  WakeTasks();
}

void TaskRunner::RunTasks() { StepAllTasks(false); }

void TaskRunner::StepAllTasks(bool in_destructor) {
  // A step reaching RunTasks returns here at once. Anything it woke is still stepped, because the
  // pass repeats while any task moved.
  if (tasks_running_) return;
  tasks_running_ = true;
  // The earliest deadline before the pass, compared once at the end.
  const std::int64_t previous = NextTimeout();

  bool stepped = true;
  while (stepped) {
    stepped = false;
    if (!in_destructor) WakeTimedOutTasks();
    for (std::size_t i = 0; i < tasks_.size(); ++i) {  // tasks started by a step are included
      while (!tasks_[i]->IsBlocked()) {
        tasks_[i]->Advance();
        stepped = true;
      }
    }
  }

  bool recalc = false;
  for (Task*& task : tasks_) {
    if (!task->IsDone()) continue;
    // Deleting the earliest-deadline task would leave next_timeout_task_ dangling, so it is
    // cleared and recomputed after the deletions.
    if (next_timeout_task_ != nullptr && next_timeout_task_->unique_id() == task->unique_id()) {
      next_timeout_task_ = nullptr;
      recalc = true;
    }
    delete task;
    task = nullptr;
  }
  // Deleted slots are nulled during the walk and removed afterwards, so indices do not shift
  // mid-loop.
  tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), nullptr), tasks_.end());
  if (recalc) RecalcNextTimeout(nullptr);
  if (!in_destructor) CheckForTimeoutChange(previous);
  tasks_running_ = false;
}

// A blocked task past its time-out would otherwise wait for a wake that may never come;
// its next step runs OnTimeout.
void TaskRunner::WakeTimedOutTasks() {
  const std::int64_t now = CurrentTime();
  for (Task* task : tasks_) {
    if (task->IsBlocked() && !task->IsDone() && task->timeout_time() != 0 && now >= task->timeout_time()) {
      task->blocked_ = false;
    }
  }
}

std::int64_t TaskRunner::NextTimeout() {
  return next_timeout_task_ != nullptr ? next_timeout_task_->timeout_time() : 0;
}

int TaskRunner::MillisecondsToNextTimeout() {
  const std::int64_t next = NextTimeout();
  if (next == 0) return -1;
  const std::int64_t ticks = next - CurrentTime();
  if (ticks <= 0) return 0;
  constexpr std::int64_t kTicksPerMs = 10000;
  // Rounds up so the timer never fires early: 25,001 ticks is 2.5001 ms and gives 3. The result is
  // capped at the int maximum.
  return static_cast<int>(std::min<std::int64_t>((ticks + kTicksPerMs - 1) / kTicksPerMs, 0x7FFFFFFF));
}

void TaskRunner::RecalcNextTimeout(const Task* exclude) {
  std::int64_t earliest = 0;
  next_timeout_task_ = nullptr;
  for (Task* task : tasks_) {
    if (task == nullptr || task->IsDone() || task->timeout_time() <= 0) continue;
    if (exclude != nullptr && exclude->unique_id() == task->unique_id()) continue;
    if (earliest == 0 || task->timeout_time() <= earliest) {  // on a tie the later task wins
      earliest = task->timeout_time();
      next_timeout_task_ = task;
    }
  }
}

void TaskRunner::RearmTimeout(Task* task, std::int64_t task_previous) {
  std::int64_t previous = NextTimeout();
  const bool was_next = next_timeout_task_ != nullptr && next_timeout_task_->unique_id() == task->unique_id();
  // If this task held the earliest deadline, its old one was the earliest, so change is measured
  // from it.
  if (was_next) previous = task_previous;
  if (task->timeout_time() != 0) {
    if (was_next && task->timeout_time() > task_previous) {
      RecalcNextTimeout(nullptr);  // it moved later: another task may now come first
    } else if (next_timeout_task_ == nullptr || task->timeout_time() <= next_timeout_task_->timeout_time()) {
      next_timeout_task_ = task;
    }
  } else if (was_next) {
    RecalcNextTimeout(task);
  }
  // During a pass the check is left to StepAllTasks, which makes it once at the end.
  if (!tasks_running_) CheckForTimeoutChange(previous);
}

void TaskRunner::CheckForTimeoutChange(std::int64_t previous) {
  const std::int64_t next = NextTimeout();
  // For example, with previous 500 and next 800, it reports when now is 600 (the old deadline has
  // passed) but not when now is 400.
  if ((previous == 0 && next != 0) || next < previous || (previous <= CurrentTime() && previous != next)) {
    OnTimeoutChange();
  }
}

}  // namespace talk_base
