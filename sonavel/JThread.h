// The worker-thread base of the voice client's network, capture and output threads: a
// small class of our own with the interface those threads use, over std::thread.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace jthread {

// Start, Wait and the destructor belong to the owner's thread. A derived class must end
// its Thread() (set its own stop flag, then Wait) in its own destructor: by the time this
// base's destructor runs, the derived members that Thread() uses are gone.
class JThread {
 public:
  JThread() = default;
  virtual ~JThread();
  JThread(const JThread&) = delete;
  JThread& operator=(const JThread&) = delete;

  // 0 started; ERR_JTHREAD_ALREADYRUNNING while it runs; ERR_JTHREAD_CANTSTARTTHREAD
  // when the system gives no thread. A thread that has ended may be started again.
  int Start();
  // Waits for the thread body to return; at once when it never started. Not from the
  // thread itself.
  void Wait();
  bool IsRunning() const { return running_.load(); }
  void* GetReturnValue() const { return return_value_; }

  static constexpr int ERR_JTHREAD_CANTSTARTTHREAD = -2;
  static constexpr int ERR_JTHREAD_ALREADYRUNNING = -4;

 protected:
  virtual void* Thread() = 0;
  // The body calls it once it is set up; Start returns only after that.
  void ThreadStarted();

 private:
  void Body();

  std::mutex start_lock_;  // serialises Start and Wait
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> started_signal_{false};
  void* return_value_ = nullptr;  // written by the thread before it ends, read after Wait
};

}  // namespace jthread
