// The thread of the Windows utility classes: made suspended, resumed by its creator,
// runs a hook and then execute, asked to end through terminate. Pipe servers and their
// connection threads derive from it; a ThreadCollector frees them once they have ended.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "talk_base/pipe/LocalMutex.h"
#include "talk_base/pipe/WindowsEvent.h"

namespace talk_base {

// resume, wait and the destructor belong to the owner; terminate may come from any
// thread. A derived class ends its thread (terminate, then wait) in its own destructor,
// since execute uses the derived members.
class WorkerThread {
 public:
  WorkerThread() = default;
  virtual ~WorkerThread();  // waits for a thread that still runs
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread once: false when it was started before or the system gives none.
  bool resume();
  // Sets the stop flag, then lets the derived class wake its execute.
  void terminate();
  // Waits for the thread to end; at once when it never started. Not from itself.
  void wait();
  bool isActive() const { return running_.load(); }
  bool isTerminating() const { return stop_.load(); }

 protected:
  virtual void onTerminate() {}
  virtual void execute() = 0;
  virtual void onBeforeExecute() {}

 private:
  void body();

  std::mutex start_lock_;
  std::thread thread_;
  bool resumed_ = false;  // under start_lock_
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};

// Owns threads handed to it and deletes each once it has ended, looking every 50 ms.
// Started by its constructor; its destructor ends it, then asks each thread still listed
// to end, waits for it and deletes it.
class ThreadCollector : public WorkerThread {
 public:
  explicit ThreadCollector(int period_ms = 50);
  ~ThreadCollector() override;

  void add(WorkerThread* thread);  // takes ownership
  std::size_t count();

 protected:
  void execute() override;
  void onTerminate() override { event_.notify(); }

 private:
  void deleteDead();

  const int period_ms_;
  LocalMutex lock_;  // over threads_
  std::list<WorkerThread*> threads_;
  WindowsEvent event_;
};

}  // namespace talk_base
