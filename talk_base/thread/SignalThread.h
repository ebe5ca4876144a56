// One piece of blocking work on a worker thread of its own, reported on the creating
// thread by SignalWorkDone. Reference counted: the creator may Release or Destroy it at
// any moment, and the object deletes itself once neither side needs it. When the
// creating thread's queue goes first, nothing can be reported any more: work already
// released or destroyed is stopped and joined by that queue's teardown, and a later
// Release or Destroy stops and joins it at once.
#pragma once

#include "talk_base/base/CriticalLock.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"

namespace talk_base {

// Public operations, OnWorkStart, OnWorkStop, OnWorkDone and the signal belong to the
// creating thread; DoWork runs on the worker.
class SignalThread : public sigslot::has_slots<>, private MessageHandler {
 public:
  // The calling OS thread must have a current thread (CurrentThread).
  SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  // In state init or complete: runs the work (again).
  void Start();
  // Gives up the creator's reference: now when complete, after completion when running
  // (with the creating thread gone: the work is abandoned and joined now).
  void Release();
  // Abandons the work: no SignalWorkDone follows. With wait, or with the creating thread
  // gone, returns once the worker's OS thread has ended (and the object is deleted).
  void Destroy(bool wait);
  // The worker's own queue, for long work that serves it with ProcessMessages(0).
  Thread* worker() { return &worker_; }

  sigslot::signal1<SignalThread*> SignalWorkDone;

 protected:
  enum State { kInit = 0, kRunning = 1, kReleasing = 2, kComplete = 3, kStopping = 4 };
  ~SignalThread() override;  // only the last reference deletes it

  virtual void OnWorkStart() {}
  virtual void DoWork() = 0;
  virtual void OnWorkStop() {}
  virtual void OnWorkDone() {}
  // Id 0 is the worker-done message; a subclass handles its own ids (from 1) and passes
  // id 0 on to this one.
  void OnMessage(Message* msg) override;
  // Lets long work in DoWork serve the worker's queue; false once Destroy quit it.
  bool ContinueWork() { return worker_.ProcessMessages(0); }
  State state() const { return state_; }

 private:
  class Worker : public Thread {
   public:
    explicit Worker(SignalThread* parent) : parent_(parent) {}
    ~Worker() override { Stop(); }  // before parent_ may be gone
    void Run() override { parent_->Run(); }

   private:
    SignalThread* parent_;
  };
  // Holds a reference and the lock for one operation; the last reference deletes.
  class EntryGuard {
   public:
    explicit EntryGuard(SignalThread* owner);
    ~EntryGuard();
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

   private:
    SignalThread* owner_;
  };

  void Run();
  void OnMainThreadDestroyed();
  // Under lock_, with an entry guard: quits the worker, joins it, and gives up the
  // creator's reference.
  void AbandonAndJoin();

  Thread* main_;         // under lock_: the creating thread; null once its teardown began
  Worker worker_;
  CriticalLock lock_;
  State state_ = kInit;
  int refcount_ = 1;     // under lock_: the creator's, plus one per running operation
};

}  // namespace talk_base
