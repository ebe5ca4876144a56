// Inside the window layer: each OS thread's queue of posted messages, incoming
// synchronous sends and window timers, and the process-wide table of windows. The
// public face is message_window.h and message_loop.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/event_fd.h"
#include "platform/window_message.h"

namespace platform::detail {

using SteadyClock = std::chrono::steady_clock;

// Not a message number a caller can send: asks the owner thread to destroy the window.
inline constexpr std::uint32_t kDestroyRequest = 0x10001;

class ThreadQueue;

// One synchronous send. The record is shared: the sender may stop waiting for it (its
// own thread ends) while the target still holds it, and the reverse.
struct SendRecord {
  WindowMessage msg;
  std::shared_ptr<ThreadQueue> sender;  // woken when the send ends; null for a callback send
  std::function<void(bool ran, std::intptr_t result)> on_done;  // runs on whichever thread ends it
  std::atomic<int> state{0};  // 0 waiting, 1 ran, 2 failed (the target went away)
  std::intptr_t result = 0;   // written before state turns 1
};

struct PostedItem {
  WindowMessage msg;
  std::shared_ptr<void> keep;  // a deferred destroy: released when the loop takes it
};

struct WindowTimer {
  WindowId window;
  std::uintptr_t id;
  std::uint32_t interval_ms;
  SteadyClock::time_point due;
};

enum class Take { Message, Quit, TimedOut };

class ThreadQueue {
 public:
  explicit ThreadQueue(MessageThreadId id, EventFd wake) : id_(id), wake_(std::move(wake)) {}

  MessageThreadId id() const { return id_; }
  // False once the thread has ended.
  bool Post(PostedItem item);
  // False when the thread has ended or has just taken its quit message.
  bool Enqueue(std::shared_ptr<SendRecord> send);
  void SetTimer(WindowId window, std::uintptr_t timer_id, std::uint32_t interval_ms);
  bool KillTimer(WindowId window, std::uintptr_t timer_id);
  // Fails the sends waiting for this window and drops its timers.
  void ForgetWindow(WindowId window);
  void Wake() { wake_.Signal(); }
  std::size_t PendingSends() {
    std::scoped_lock guard(lock_);
    return sends_.size();
  }
  // Sockets whose events go to this thread's windows (socket_events.h): while there are
  // any, the loop polls them beside its wake-up.
  void AddSocketWatches(int delta) { socket_watches_.fetch_add(delta, std::memory_order_relaxed); }
  bool WatchesSockets() const { return socket_watches_.load(std::memory_order_relaxed) > 0; }
  int wake_fd() const { return wake_.fd(); }
  void ConsumeWake() { wake_.Wait(0); }

  // Owner thread only. Runs the sends waiting for this thread.
  void ServeSends();
  // Owner thread only. only_id 0 takes any message (timers included, quit ends it);
  // another id takes only a posted message with that id and leaves the rest.
  Take TakeMessage(WindowMessage* out, std::uint32_t only_id, int timeout_ms);
  // Owner thread only: waits until the send has ended, serving sends to this thread.
  void WaitForSend(const SendRecord& send);
  // The thread is ending: every send fails, posted items are dropped.
  void End();

 private:
  bool TakeTimer(SteadyClock::time_point now, WindowMessage* out);  // under lock_
  std::vector<std::shared_ptr<SendRecord>> TakeSendsLocked();

  const MessageThreadId id_;
  EventFd wake_;  // signalled on every change a waiting owner must look at
  std::mutex lock_;
  std::deque<PostedItem> posted_;                  // under lock_
  std::deque<std::shared_ptr<SendRecord>> sends_;  // under lock_, arrival order
  std::vector<WindowTimer> timers_;                // under lock_
  bool ended_ = false;                             // under lock_
  bool quit_taken_ = false;  // under lock_: from a taken quit until the next full take
  std::atomic<int> socket_watches_{0};
};

// Ends a send: the result goes to the sender, which is woken, or to its callback.
void FinishSend(SendRecord& send, bool ran, std::intptr_t result);

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The calling thread's queue when it has one.
std::shared_ptr<ThreadQueue> CurrentQueueIfAny();
std::shared_ptr<ThreadQueue> FindQueue(MessageThreadId id);

struct WindowRecord {
  WindowId id;
  std::string class_name;
  std::string title;                   // under the table lock
  WindowProcedure procedure;           // set once; called on the owner thread only
  std::shared_ptr<ThreadQueue> owner;
  bool published = false;
  bool destroying = false;             // under the table lock
};

// Every window of the process, by id.
struct WindowTable {
  std::mutex lock;
  std::unordered_map<std::uint64_t, std::shared_ptr<WindowRecord>> windows;  // under lock
  std::uint64_t next_id = 1;                                                 // under lock
};
WindowTable& Windows();

// Null when the window is gone; with live_only also while it is being destroyed.
std::shared_ptr<WindowRecord> FindWindowRecord(WindowId id, bool live_only);
// Queues a send to a live window: the check and the queueing are one step, so a
// destruction that starts after the check still finds the send and fails it.
bool EnqueueSend(WindowId id, std::shared_ptr<SendRecord> send);
// Runs a message on the current thread, which owns the window.
std::intptr_t Deliver(WindowRecord& window, const WindowMessage& msg);

// Owner thread only: polls the watched sockets (and, with a time-out other than 0, the
// wake-up) and posts their events to the queue (socket_events.cpp).
void GatherSocketEvents(ThreadQueue& queue, int timeout_ms);
void ForgetSocketsOfWindow(WindowId window);
void ForgetSocketsOfQueue(const ThreadQueue* queue);

}  // namespace platform::detail
