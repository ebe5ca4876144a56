#include "talk_base/thread/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/MessageQueueRegistry.h"
#include "talk_base/thread/ScopedCurrentThread.h"
#include "talk_base/thread/SocketServer.h"

namespace talk_base {

// What a waiting sender and the thread running its message share. The thread sets
// ready and wakes the sender under `lock`, and the sender reads ready under it, so once
// the sender has seen it the thread no longer touches the sender's socket server.
struct Thread::SendState {
  std::mutex lock;
  bool ready = false;
  bool ran = false;
  talk_base::SocketServer* wake;  // the sender's, alive until it has seen ready
};

Thread::Thread(talk_base::SocketServer* server) : MessageQueue(server) {
  SetName("Thread", this);
  // Its waiting sends go too; the Thread part lives until ~Thread leaves the registry.
  SetRegistryClear([](MessageQueue* queue, MessageHandler* handler, MessageList* removed) {
    static_cast<Thread*>(queue)->Thread::Clear(handler, kAnyMessageId, removed);
  });
}

Thread::~Thread() {
  Stop();
  // Posts from other threads end here: a signal thread's done post under way is waited
  // for, later ones are not made. After Stop, so that no signal thread being created on
  // our own OS thread connects to the signal while it runs.
  AnnounceDestruction();
  // Leave the registry before the Thread part is gone, so that a handler dying on
  // another thread does not reach a half-destroyed queue.
  MessageQueueRegistry::Remove(this);
  Thread::Clear(nullptr);
  if (CurrentThreadRegistry::Peek() == this) CurrentThreadRegistry::SetCurrentThread(nullptr);
}

Thread* Thread::Current() { return CurrentThreadRegistry::CurrentThread(); }

bool Thread::IsCurrent() const { return CurrentThreadRegistry::Peek() == this; }

bool Thread::SetName(const std::string& name, const void* object) {
  if (started_) return false;
  name_ = name;
  if (object != nullptr) {
    char address[24];
    std::snprintf(address, sizeof address, " 0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(object));
    name_.append(address, std::min<std::size_t>(std::strlen(address), 15));  // a user-space address fits
  }
  return true;
}

// Linux has no per-thread priority classes for ordinary threads; the nice value of
// the thread stands in. Raising it needs a privilege the client may not have.
bool Thread::ApplyPriority(int priority) {
  static constexpr int kNice[] = {19, 0, -5, -10};
  const long tid = os_thread_id_;
  if (tid == 0) return true;  // not running yet: Entry applies it
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[priority + 1]) == 0;
}

bool Thread::SetPriority(int priority) {
  if (priority < PRIORITY_IDLE || priority > PRIORITY_HIGH) return false;
  if (started_ && owned_ && !ApplyPriority(priority)) return false;
  priority_ = priority;
  return true;
}

bool Thread::Start(Runnable* runnable) {
  if (!owned_ || started_) return false;
  Restart();
  CurrentThreadRegistry::Instance();
  ServeSends();
  try {
    worker_ = std::thread(Entry, this, runnable);
  } catch (const std::system_error& e) {
    LOG(LS_ERROR) << "Unable to start thread " << name_ << ": " << e.what();
    EndSends();
    return false;
  }
  started_ = true;
  return true;
}

void Thread::Entry(Thread* thread, Runnable* runnable) {
  CurrentThreadRegistry::SetCurrentThread(thread);
  thread->os_thread_id_ = static_cast<long>(::gettid());
  ::pthread_setname_np(::pthread_self(), thread->name_.substr(0, 15).c_str());  // the kernel keeps 15
  if (thread->priority_ != PRIORITY_NORMAL) thread->ApplyPriority(thread->priority_);
  if (runnable != nullptr) {
    runnable->Run(thread);
  } else {
    thread->Run();
  }
  thread->EndSends();
  CurrentThreadRegistry::SetCurrentThread(nullptr);
}

void Thread::Run() { ProcessMessages(kForever); }

bool Thread::ProcessMessages(int ms) {
  const std::uint32_t end = Now() + static_cast<std::uint32_t>(ms);
  int next = ms;
  for (;;) {
    Message msg;
    if (!Get(&msg, next)) return !IsQuitting();
    Dispatch(&msg);
    if (ms != kForever) {
      next = ClockDifference(end, Now());
      if (next < 0) return true;
    }
  }
}

bool Thread::ProcessMessagesUntil(int ms, const std::function<bool()>& done) {
  const std::uint32_t end = Now() + static_cast<std::uint32_t>(ms);
  for (;;) {
    if (done()) return true;
    int left = kForever;
    if (ms != kForever) {
      left = ClockDifference(end, Now());
      if (left <= 0) return false;
    }
    Message msg;
    if (Get(&msg, left)) {
      Dispatch(&msg);
    } else if (IsQuitting()) {
      return false;
    }
  }
}

void Thread::Stop() {
  MessageQueue::Quit();
  if (!started_) return;
  if (IsCurrent()) {
    if (owned_) LOG(LS_WARNING) << "Thread " << name_ << " cannot stop itself";
    return;
  }
  std::scoped_lock guard(stop_mutex_);
  if (!started_) return;  // the other stopper joined it meanwhile
  if (worker_.joinable()) worker_.join();
  started_ = false;
  os_thread_id_ = 0;
}

bool Thread::WrapCurrentThread() {
  if (started_) return false;
  os_thread_id_ = static_cast<long>(::gettid());
  owned_ = false;
  started_ = true;
  ServeSends();
  CurrentThreadRegistry::SetCurrentThread(this);
  return true;
}

bool Thread::Send(MessageHandler* handler, std::uint32_t id, MessageData* data) {
  if (IsQuitting()) return false;
  Thread* current = CurrentThread();
  if (current == this) {
    Message msg{handler, id, data, 0};
    handler->OnMessage(&msg);
    return true;
  }
  std::unique_ptr<ScopedCurrentThread> scoped;
  if (current == nullptr) {
    scoped = std::make_unique<ScopedCurrentThread>();
    current = scoped.get();
  }
  auto state = std::make_shared<SendState>();
  state->wake = current->SocketServer();
  EnsureActive();
  {
    ScopedCriticalLock guard(lock_);
    if (IsQuitting() || sends_ended_) return false;
    sends_.push_back({current, Message{handler, id, data, 0}, state});
    has_sends_ = true;
  }
  SocketServer()->WakeUp();

  bool waited = false;
  for (;;) {
    current->RunPendingSends();
    {
      std::scoped_lock guard(state->lock);
      if (state->ready) break;
    }
    current->SocketServer()->Wait(kForever, false);
    waited = true;
  }
  // Our waits may have eaten a wake-up meant for a message posted to our own queue.
  if (waited) current->SocketServer()->WakeUp();
  return state->ran;
}

void Thread::Finish(const SendRecord& record, bool ran) {
  std::scoped_lock guard(record.state->lock);
  record.state->ran = ran;
  record.state->ready = true;
  record.state->wake->WakeUp();
}

void Thread::RunPendingSends() {
  if (!has_sends_) return;
  ScopedCriticalLock guard(lock_);
  while (!sends_.empty()) {
    SendRecord record = std::move(sends_.front());
    sends_.pop_front();
    lock_.Leave();  // the handler runs with no lock held
    record.msg.handler->OnMessage(&record.msg);
    lock_.Enter();
    Finish(record, true);
  }
  has_sends_ = false;
}

std::size_t Thread::PendingSendCount() {
  ScopedCriticalLock guard(lock_);
  return sends_.size();
}

void Thread::ServeSends() {
  ScopedCriticalLock guard(lock_);
  sends_ended_ = false;
}

void Thread::EndSends() {
  ScopedCriticalLock guard(lock_);
  sends_ended_ = true;
  for (const SendRecord& record : sends_) Finish(record, false);
  sends_.clear();
  has_sends_ = false;
}

void Thread::Clear(MessageHandler* handler, std::uint32_t id, MessageList* removed) {
  {
    ScopedCriticalLock guard(lock_);
    for (auto it = sends_.begin(); it != sends_.end();) {
      const bool match = (handler == nullptr || it->msg.handler == handler) && (id == kAnyMessageId || it->msg.id == id);
      if (!match) {
        ++it;
        continue;
      }
      Finish(*it, false);  // the sender gets false and keeps its data
      it = sends_.erase(it);
    }
  }
  MessageQueue::Clear(handler, id, removed);
}

}  // namespace talk_base
