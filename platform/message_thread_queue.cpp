/*
 * Keeps one ThreadQueue per message thread, holding posted items, queued synchronous sends and
 * window timers under one lock, plus an event descriptor that wakes the owner. Other threads Post
 * or Enqueue and then signal. The owner's TakeMessage serves sends, gathers socket events, and
 * then takes a posted item or a due tick, waiting until the next timer or a signal. A thread-local
 * holder creates the queue on first use; at thread exit it unregisters and ends the queue and
 * drops the thread's sockets and windows.
 */
#include "platform/message_thread_queue.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/message_window.h"
#include "platform/window_publisher.h"

namespace platform::detail {
namespace {

struct QueueRegistry {
  std::mutex lock;
  // The thread-local holder owns each queue, so after its thread has ended a lookup finds nothing.
  std::unordered_map<std::uint64_t, std::weak_ptr<ThreadQueue>> queues;  // under lock
  // Ids start at 1 and only grow, so none is reused within the process.
  std::uint64_t next_id = 1;                                              // under lock
};

QueueRegistry& Queues() {
  static QueueRegistry* registry = new QueueRegistry;  // process lifetime: threads end after statics
  return *registry;
}

// Destroys the thread's windows without calling their procedures: the objects behind
// them may be gone already while the thread unwinds.
void DropWindowsOf(const ThreadQueue* queue) {
  std::vector<std::shared_ptr<WindowRecord>> mine;
  {
    WindowTable& table = Windows();
    std::scoped_lock guard(table.lock);
    for (auto it = table.windows.begin(); it != table.windows.end();) {
      if (it->second->owner.get() == queue) {
        it->second->destroying = true;
        mine.push_back(std::move(it->second));
        // Records leave the table under its lock. They are unpublished after the lock is released
        // and freed when mine goes out of scope.
        it = table.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& window : mine) {
    if (window->published) UnpublishWindow(window->id);
  }
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder();
};

thread_local bool t_thread_ended = false;  // trivially destructible: safe to read at thread exit
thread_local QueueHolder t_holder;

QueueHolder::~QueueHolder() {
  // This is set first, so a CurrentQueue call during the teardown below returns null instead of
  // making a new queue.
  t_thread_ended = true;
  if (!queue) return;
  {
    QueueRegistry& r = Queues();
    std::scoped_lock guard(r.lock);
    // Unregistered before End, so FindQueue stops handing the queue out. End then refuses posts
    // and sends from callers that already hold it.
    r.queues.erase(static_cast<std::uint64_t>(queue->id()));
  }
  queue->End();
  ForgetSocketsOfQueue(queue.get());
  DropWindowsOf(queue.get());
}

}  // namespace

WindowTable& Windows() {
  // Never freed, like the queue registry.
  static WindowTable* table = new WindowTable;
  return *table;
}

bool ThreadQueue::Post(PostedItem item) {
  {
    std::scoped_lock guard(lock_);
    if (ended_) return false;
    posted_.push_back(std::move(item));
  }
  // The signal comes after the lock is released, so the woken owner does not block on lock_ at
  // once.
  wake_.Signal();
  return true;
}

bool ThreadQueue::Enqueue(std::shared_ptr<SendRecord> send) {
  {
    std::scoped_lock guard(lock_);
    // Refused after the loop took a quit, until it pumps again, so a sender does not wait on a
    // loop that has stopped.
    if (ended_ || quit_taken_) return false;
    sends_.push_back(std::move(send));
  }
  wake_.Signal();
  return true;
}

void ThreadQueue::SetTimer(WindowId window, std::uintptr_t timer_id, std::uint32_t interval_ms) {
  const SteadyClock::time_point due = SteadyClock::now() + std::chrono::milliseconds(interval_ms);
  {
    std::scoped_lock guard(lock_);
    auto same = std::find_if(timers_.begin(), timers_.end(),
                             [&](const WindowTimer& t) { return t.window == window && t.id == timer_id; });
    if (same != timers_.end()) {
      // Setting an existing timer again restarts it: an interval of 100 ms set at time T is next
      // due at T+100, whatever was left of the old one.
      same->interval_ms = interval_ms;
      same->due = due;
    } else {
      timers_.push_back({window, timer_id, interval_ms, due});
    }
  }
  wake_.Signal();  // the owner may be waiting for a later deadline
}

bool ThreadQueue::KillTimer(WindowId window, std::uintptr_t timer_id) {
  std::scoped_lock guard(lock_);
  const auto before = timers_.size();
  std::erase_if(timers_, [&](const WindowTimer& t) { return t.window == window && t.id == timer_id; });
  // True only when a timer with this window and id was there.
  return timers_.size() != before;
}

void ThreadQueue::ForgetWindow(WindowId window) {
  std::vector<std::shared_ptr<SendRecord>> failed;
  {
    std::scoped_lock guard(lock_);
    std::erase_if(timers_, [&](const WindowTimer& t) { return t.window == window; });
    for (auto it = sends_.begin(); it != sends_.end();) {
      if ((*it)->msg.window == window) {
        failed.push_back(std::move(*it));
        it = sends_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Each send finishes with ran false and result 0 outside lock_, so its on_done does not run
  // under the lock.
  for (const auto& send : failed) FinishSend(*send, false, 0);
}

// Callers hold lock_.
std::vector<std::shared_ptr<SendRecord>> ThreadQueue::TakeSendsLocked() {
  std::vector<std::shared_ptr<SendRecord>> taken(std::make_move_iterator(sends_.begin()),
                                                 std::make_move_iterator(sends_.end()));
  sends_.clear();
  return taken;
}

void ThreadQueue::ServeSends() {
  // One round serves the sends present when it starts: senders that queue again at once
  // wait for the next round, after the loop has taken a posted message or a tick.
  std::vector<std::shared_ptr<SendRecord>> round;
  {
    std::scoped_lock guard(lock_);
    round = TakeSendsLocked();
  }
  for (const auto& send : round) {
    // A window that an earlier send of the round destroyed fails the rest, as a
    // destruction fails the sends still queued.
    std::shared_ptr<WindowRecord> window = FindWindowRecord(send->msg.window, true);
    // A send only runs on the queue that owns its window; otherwise it finishes with ran false.
    if (window == nullptr || window->owner.get() != this) {
      FinishSend(*send, false, 0);
      continue;
    }
    const std::intptr_t result = Deliver(*window, send->msg);
    FinishSend(*send, true, result);
  }
}

bool ThreadQueue::TakeTimer(SteadyClock::time_point now, WindowMessage* out) {
  WindowTimer* first = nullptr;
  for (WindowTimer& t : timers_) {
    // The most overdue timer wins: with A due at 10, B at 5 and now 12, B ticks and is next due at
    // 12 plus its interval.
    if (t.due <= now && (first == nullptr || t.due < first->due)) first = &t;
  }
  if (first == nullptr) return false;
  *out = WindowMessage{first->window, kWindowTimer, first->id, 0};
  first->due = now + std::chrono::milliseconds(first->interval_ms);  // no catching up, like a tick
  return true;
}

Take ThreadQueue::TakeMessage(WindowMessage* out, std::uint32_t only_id, int timeout_ms) {
  const SteadyClock::time_point deadline = timeout_ms < 0
                                               ? SteadyClock::time_point::max()
                                               : SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  if (only_id == 0) {
    std::scoped_lock guard(lock_);
    // Only an unfiltered take resets the flag, so a filtered take after a quit keeps refusing
    // sends.
    quit_taken_ = false;  // pumping again: sends are welcome
  }
  for (;;) {
    ServeSends();
    // Before taking: a steady stream of posts must not keep socket events waiting.
    if (WatchesSockets()) GatherSocketEvents(*this, 0);
    std::shared_ptr<void> released;  // a deferred destroy, run outside the lock
    std::vector<std::shared_ptr<SendRecord>> refused;
    bool taken = false;
    bool quit = false;
    SteadyClock::time_point wake_at = deadline;
    const SteadyClock::time_point now = SteadyClock::now();
    {
      std::scoped_lock guard(lock_);
      if (only_id == 0) {
        if (!posted_.empty()) {
          PostedItem item = std::move(posted_.front());
          posted_.pop_front();
          if (item.keep) {
            // A PostRelease item carries no message. Its object is moved out so that its
            // destructor runs after the lock is released.
            released = std::move(item.keep);
          } else {
            *out = item.msg;
            taken = true;
            quit = item.msg.id == kThreadQuit;
            if (quit) {
              quit_taken_ = true;  // the loop is ending: later sends fail at once
              // Sends already queued when the quit is taken fail too, outside the lock below.
              refused = TakeSendsLocked();
            }
          }
        } else if (TakeTimer(now, out)) {
          taken = true;
        } else {
          // When nothing is due, the wait lasts until the earliest timer, or until the deadline if
          // that comes sooner.
          for (const WindowTimer& t : timers_) wake_at = std::min(wake_at, t.due);
        }
      } else {
        // A filtered take gets the first posted message with this id and skips deferred destroys.
        // Other items stay in order, and no timer ticks.
        auto match = std::find_if(posted_.begin(), posted_.end(), [&](const PostedItem& p) {
          return !p.keep && p.msg.id == only_id;
        });
        if (match != posted_.end()) {
          *out = match->msg;
          posted_.erase(match);
          taken = true;
        }
      }
    }
    for (const auto& send : refused) FinishSend(*send, false, 0);
    if (taken) return quit ? Take::Quit : Take::Message;
    if (released) continue;  // freed here, at the top of the loop, outside any send
    if (now >= deadline) return Take::TimedOut;
    int wait_ms = -1;
    if (wake_at != SteadyClock::time_point::max()) {
      // The wait is rounded up so it does not end just before a timer is due: 2.3 ms left waits 3
      // ms. With no timer and no deadline the wait is -1, without end.
      wait_ms = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count()));
    }
    if (WatchesSockets()) {
      // When sockets are watched, GatherSocketEvents does the waiting in place of wake_.
      GatherSocketEvents(*this, wait_ms);
    } else {
      wake_.Wait(wait_ms);
    }
  }
}

void ThreadQueue::WaitForSend(const SendRecord& send) {
  for (;;) {
    // While blocked on its own send, the sender still serves sends aimed at its thread, so two
    // threads sending to each other do not deadlock.
    ServeSends();
    // Non-zero means finished (1 ran, 2 failed). The acquire pairs with the release store in
    // FinishSend, so send.result is visible here.
    if (send.state.load(std::memory_order_acquire) != 0) return;
    wake_.Wait(-1);
  }
}

void ThreadQueue::End() {
  std::vector<std::shared_ptr<SendRecord>> failed;
  std::deque<PostedItem> dropped;  // deferred destroys among them run here, on the ending thread
  {
    std::scoped_lock guard(lock_);
    // Once ended_ is set, Post and Enqueue refuse everything, so nothing new arrives after the
    // swap below.
    ended_ = true;
    failed = TakeSendsLocked();
    dropped.swap(posted_);
    timers_.clear();
  }
  for (const auto& send : failed) FinishSend(*send, false, 0);
}

void FinishSend(SendRecord& send, bool ran, std::intptr_t result) {
  send.result = result;
  // The sender may return and drop its share once state changes: keep what we need.
  std::shared_ptr<ThreadQueue> sender = send.sender;
  auto on_done = std::move(send.on_done);
  // After this store the sender may return and drop send, so only the copies taken above are used
  // from here on.
  send.state.store(ran ? 1 : 2, std::memory_order_release);
  if (sender) sender->Wake();
  // on_done runs after the sender has been woken, on this thread.
  if (on_done) on_done(ran, result);
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (t_thread_ended) return nullptr;
  if (t_holder.queue) return t_holder.queue;
  Result<EventFd> wake = EventFd::Create();
  // Without an event descriptor the thread gets no queue, and a later call tries again.
  if (!wake.ok()) return nullptr;
  QueueRegistry& r = Queues();
  std::scoped_lock guard(r.lock);
  const std::uint64_t id = r.next_id++;
  t_holder.queue = std::make_shared<ThreadQueue>(MessageThreadId{id}, std::move(wake).value());
  r.queues[id] = t_holder.queue;
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> CurrentQueueIfAny() {
  if (t_thread_ended) return nullptr;
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(MessageThreadId id) {
  QueueRegistry& r = Queues();
  std::scoped_lock guard(r.lock);
  auto it = r.queues.find(static_cast<std::uint64_t>(id));
  // lock() gives null once the holder has released the queue.
  return it == r.queues.end() ? nullptr : it->second.lock();
}

std::shared_ptr<WindowRecord> FindWindowRecord(WindowId id, bool live_only) {
  WindowTable& table = Windows();
  std::scoped_lock guard(table.lock);
  auto it = table.windows.find(static_cast<std::uint64_t>(id));
  // With live_only, a window marked destroying counts as gone.
  if (it == table.windows.end() || (live_only && it->second->destroying)) return nullptr;
  return it->second;
}

bool EnqueueSend(WindowId id, std::shared_ptr<SendRecord> send) {
  WindowTable& table = Windows();
  std::scoped_lock guard(table.lock);  // then the queue's lock: never the other way round
  auto it = table.windows.find(static_cast<std::uint64_t>(id));
  if (it == table.windows.end() || it->second->destroying) return false;
  return it->second->owner->Enqueue(std::move(send));
}

std::intptr_t Deliver(WindowRecord& window, const WindowMessage& msg) {
  // A destroy request is handled here, not by the procedure: 1 when DestroyWindow succeeds, else
  // 0.
  if (msg.id == kDestroyRequest) return DestroyWindow(window.id) ? 1 : 0;
  if (window.procedure) return window.procedure(msg);
  return DefaultWindowProcedure(msg);
}

}  // namespace platform::detail
