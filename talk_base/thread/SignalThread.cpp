#include "talk_base/thread/SignalThread.h"

#include "talk_base/thread/CurrentThreadRegistry.h"

namespace talk_base {

namespace {
constexpr std::uint32_t kWorkDoneId = 0;
}  // namespace

SignalThread::EntryGuard::EntryGuard(SignalThread* owner) : owner_(owner) {
  owner_->lock_.Enter();
  ++owner_->refcount_;
}

SignalThread::EntryGuard::~EntryGuard() {
  const bool last = --owner_->refcount_ == 0;
  owner_->lock_.Leave();
  if (last) delete owner_;
}

SignalThread::SignalThread() : main_(CurrentThread()), worker_(this) {
  if (main_ != nullptr) main_->SignalQueueDestroyed.Connect(this, &SignalThread::OnMainThreadDestroyed);
  worker_.SetName("SignalThread", this);
}

SignalThread::~SignalThread() = default;

void SignalThread::Start() {
  EntryGuard guard(this);
  if (state_ != kInit && state_ != kComplete) return;
  state_ = kRunning;
  OnWorkStart();
  worker_.Start();
}

void SignalThread::Release() {
  EntryGuard guard(this);
  if (state_ == kComplete) {
    --refcount_;
  } else if (state_ == kRunning) {
    // With no creating thread left, no done message can come to free it later.
    if (main_ == nullptr) {
      AbandonAndJoin();
    } else {
      state_ = kReleasing;
    }
  }
}

void SignalThread::Destroy(bool wait) {
  EntryGuard guard(this);
  if (state_ == kInit || state_ == kComplete) {
    --refcount_;
    return;
  }
  if (state_ != kRunning && state_ != kReleasing) return;
  if (wait || main_ == nullptr) {
    AbandonAndJoin();
    return;
  }
  state_ = kStopping;
  worker_.Quit();
  OnWorkStop();
}

void SignalThread::AbandonAndJoin() {
  if (state_ != kStopping) {
    state_ = kStopping;
    worker_.Quit();
    OnWorkStop();
  }
  // The worker's last step takes the lock: let it, or joining would never end.
  lock_.Leave();
  worker_.Stop();
  lock_.Enter();
  --refcount_;  // the creator's
}

void SignalThread::Run() {
  DoWork();
  EntryGuard guard(this);
  // The queue part, not the virtual: the creating thread's object may be in its
  // destructors, where its dynamic type changes under us. Its queue part lasts until
  // OnMainThreadDestroyed, which waits for this guard.
  if (main_ != nullptr) main_->MessageQueue::Post(this, kWorkDoneId);
}

void SignalThread::OnMessage(Message* msg) {
  if (msg->id != kWorkDoneId) return;
  EntryGuard guard(this);
  OnWorkDone();
  bool remove = false;
  if (state_ == kRunning) {
    state_ = kComplete;
  } else {
    remove = true;
  }
  if (state_ != kStopping) {
    worker_.Stop();  // its OS thread is ending; joined so that Start may run it again
    SignalWorkDone(this);
  }
  if (remove) --refcount_;
}

void SignalThread::OnMainThreadDestroyed() {
  EntryGuard guard(this);
  main_ = nullptr;
  // Released or destroyed without waiting: the creator is gone, and only the done message
  // (which can no longer come, or goes with the queue) would have joined and freed it. The
  // result is nobody's now, so the work is told to stop and the worker joined here.
  if (state_ == kReleasing || state_ == kStopping) AbandonAndJoin();
}

}  // namespace talk_base
