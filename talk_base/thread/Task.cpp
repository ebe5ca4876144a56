/*
 * Steps a task through its states, one step per Advance. RunStateStep runs the current state's
 * handler, or OnTimeout once the deadline has passed. Its result either blocks the task or becomes
 * the new state. Reaching DONE or ERROR, or an Abort, marks the task done and calls Halt, which
 * aborts the children and tells the parent. Every deadline change goes through ResetTimeout or
 * ClearTimeout, which pass the old deadline to the runner.
 */
#include "talk_base/thread/Task.h"

#include <atomic>

#include "talk_base/thread/TaskRunner.h"

namespace talk_base {

namespace {
// Process-wide counter, so tasks made on different runner threads still get distinct ids; the
// runner compares tasks by these ids.
std::atomic<std::uint32_t> next_task_id{0};
}  // namespace

// The task joins its parent's children at construction, before Start, so a parent halting early
// aborts it too.
Task::Task(TaskParent* parent) : TaskParent(parent), unique_id_(next_task_id++) { parent->AddChild(this); }

Task::~Task() {
  if (!done_) Halt();  // runs our Halt, the subclass part being gone already
}

std::int64_t Task::CurrentTime() { return GetRunner()->CurrentTime(); }

void Task::Start() {
  if (started_ || state_ != STATE_INIT) return;
  started_ = true;
  start_time_ = CurrentTime();
  GetRunner()->StartTask(this);
}

void Task::Wake() {
  if (done_ || !blocked_) return;
  blocked_ = false;
  GetRunner()->WakeTasks();
}

void Task::Advance() {
  if (done_) {
    blocked_ = true;
    return;
  }
  if (error_) {
    done_ = true;
    state_ = STATE_ERROR;
    blocked_ = true;
    Halt();
    return;
  }
  busy_ = true;
  const int next = RunStateStep(state_);
  busy_ = false;
  if (aborted_) {  // Abort from inside the step: its result no longer counts
    if (!done_) FinishAborted();
    return;
  }
  // A blocked result keeps both state_ and the running deadline. Any other result becomes the
  // state and restarts the deadline from now; moving to DONE or ERROR clears it, since
  // ResetTimeout stops counting in those states.
  if (next == STATE_BLOCKED) {
    blocked_ = true;  // the time-out keeps running
  } else {
    state_ = next;
    blocked_ = false;
    ResetTimeout();
  }
  if (next == STATE_DONE) {
    done_ = true;
  } else if (next == STATE_ERROR) {
    done_ = true;
    error_ = true;
  }
  if (done_) {
    Halt();
    blocked_ = true;
  }
}

void Task::Abort(bool nowake) {
  if (done_) return;
  aborted_ = true;
  if (busy_) return;  // Advance finishes it when the step returns
  FinishAborted();
  if (!nowake) GetRunner()->WakeTasks();  // so that the runner deletes it
}

void Task::FinishAborted() {
  done_ = true;
  blocked_ = true;
  error_ = true;
  state_ = STATE_ERROR;
  Halt();
}

std::string Task::StateName(int state) {
  switch (state) {
    case STATE_BLOCKED: return "BLOCKED";
    case STATE_INIT: return "INIT";
    case STATE_START: return "START";
    case STATE_DONE: return "DONE";
    case STATE_ERROR: return "ERROR";
    case STATE_RESPONSE: return "RESPONSE";
    default: return "??";
  }
}

int Task::RunStateStep(int state) {
  // The deadline is checked before the state's handler, so a timed-out task runs OnTimeout instead
  // of its step. The deadline is cleared first so that it fires only once.
  if (timeout_seconds_ != 0 && timeout_time_ != 0 && CurrentTime() >= timeout_time_) {
    ClearTimeout();
    const int next = OnTimeout();
    SignalTimeout();
    return next;
  }
  switch (state) {
    case STATE_INIT: return STATE_START;
    case STATE_START: return ProcessStart();
    case STATE_RESPONSE: return ProcessResponse();
    case STATE_DONE:
    case STATE_ERROR: return STATE_BLOCKED;
    // Subclass states from STATE_NEXT up must be handled by an override, or they end the task in
    // ERROR.
    default: return STATE_ERROR;
  }
}

void Task::Halt() {
  AbortAllChildren();
  GetParent()->OnChildStopped(this);
}

void Task::SetTimeoutSeconds(int seconds) {
  timeout_seconds_ = seconds;
  ResetTimeout();
}

void Task::SuspendTimeout() {
  if (timeout_suspended_) return;
  timeout_suspended_ = true;
  ResetTimeout();
}

void Task::ResumeTimeout() {
  if (!timeout_suspended_) return;
  timeout_suspended_ = false;
  ResetTimeout();
}

void Task::ResetTimeout() {
  const std::int64_t previous = timeout_time_;
  const bool counting = timeout_seconds_ != 0 && state_ != STATE_INIT && state_ != STATE_DONE &&
                        state_ != STATE_ERROR && !timeout_suspended_;
  // For example, with 10 seconds the deadline is now + 10 × 10,000,000 = 100,000,000 ticks.
  timeout_time_ = counting ? CurrentTime() + timeout_seconds_ * kTaskTicksPerSecond : 0;
  // The old deadline lets the runner tell whether this task held the earliest one and whether it
  // moved later.
  GetRunner()->RearmTimeout(this, previous);
}

void Task::ClearTimeout() {
  const std::int64_t previous = timeout_time_;
  timeout_time_ = 0;
  GetRunner()->RearmTimeout(this, previous);
}

}  // namespace talk_base
