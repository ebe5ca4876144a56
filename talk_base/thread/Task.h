// A small state machine stepped by a task runner on one thread: it blocks while it
// waits, is woken when its input arrives, times out when the answer takes too long, and
// ends with its children.
#pragma once

#include <cstdint>
#include <string>

#include "talk_base/base/sigslot.h"
#include "talk_base/thread/TaskParent.h"

namespace talk_base {

// Task time: 100-ns units from the runner's CurrentTime.
inline constexpr std::int64_t kTaskTicksPerSecond = 10000000;

// Lives on its runner's thread; other threads reach it by posting there.
class Task : public TaskParent {
 public:
  enum {
    STATE_BLOCKED = -1,  // a step's result: wait until woken; the state is kept
    STATE_INIT = 0,
    STATE_START = 1,
    STATE_DONE = 2,
    STATE_ERROR = 3,
    STATE_RESPONSE = 4,
    STATE_NEXT = 5,  // subclasses number their own states from here
  };

  explicit Task(TaskParent* parent);
  ~Task() override;

  // Hands the task to its runner, which deletes it once done. Only the first call
  // counts: the state stays INIT until the first step, so it alone cannot tell.
  void Start();
  void Wake();
  // Stops the task without further callbacks; the runner then deletes it.
  void Abort(bool nowake = false);
  void SetTimeoutSeconds(int seconds);
  // Pausing keeps a long wait (a user answering) from timing the task out.
  void SuspendTimeout();
  void ResumeTimeout();

  int GetState() const { return state_; }
  bool HasError() const { return GetState() == STATE_ERROR; }
  bool IsBlocked() const { return blocked_; }
  bool IsDone() const { return done_; }
  std::uint32_t unique_id() const { return unique_id_; }
  std::int64_t timeout_time() const { return timeout_time_; }
  std::int64_t start_time() const { return start_time_; }
  // Runs one step; the runner calls it while the task is not blocked.
  void Advance();

  sigslot::signal0<> SignalTimeout;

 protected:
  virtual std::string StateName(int state);
  virtual int RunStateStep(int state);
  // Tells the parent that this task stopped, after aborting the children.
  virtual void Halt();
  virtual int ProcessStart() = 0;
  virtual int ProcessResponse() { return STATE_DONE; }
  virtual int OnTimeout() { return STATE_DONE; }
  std::int64_t CurrentTime();

 private:
  friend class TaskRunner;
  void ResetTimeout();
  void ClearTimeout();
  // Marks the task finished with an error and stops it.
  void FinishAborted();

  int state_ = STATE_INIT;
  bool blocked_ = false;
  bool done_ = false;
  bool started_ = false;
  bool aborted_ = false;
  bool busy_ = false;
  bool error_ = false;
  std::int64_t start_time_ = 0;
  std::int64_t timeout_time_ = 0;  // 0 = none
  int timeout_seconds_ = 0;        // 0 = none
  bool timeout_suspended_ = false;
  std::uint32_t unique_id_;
};

}  // namespace talk_base
