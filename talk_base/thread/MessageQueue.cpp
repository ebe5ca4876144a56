/*
 * Post and the delayed posts append under lock_ to a FIFO list or to a heap keyed by trigger time
 * and sequence, then wake the socket server. Get moves due delayed messages into the list, hands
 * out its front, deletes disposal messages, and otherwise waits in the server for the shorter of
 * the caller's limit and the next trigger. Peek keeps one taken message aside for the next Get,
 * and Clear searches all three places. The first post registers the queue so that a dying
 * handler's messages can be cleared from it.
 */
#include "talk_base/thread/MessageQueue.h"

#include <algorithm>

#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/MessageQueueRegistry.h"
#include "talk_base/thread/SocketServer.h"

namespace talk_base {

// Without a server the queue creates and owns one; either way the server learns which queue it
// serves.
MessageQueue::MessageQueue(talk_base::SocketServer* server) : server_(server), clock_(ClockMilliseconds) {
  if (server_ == nullptr) {
    default_server_ = talk_base::SocketServer::CreateDefault();
    server_ = default_server_.get();
  }
  server_->SetMessageQueue(this);
}

// Observers are told first, while posts can still reach the queue; a registered queue leaves the
// registry before its messages, all of them with their data, are cleared.
MessageQueue::~MessageQueue() {
  AnnounceDestruction();
  if (active()) {
    MessageQueueRegistry::Remove(this);
    MessageQueue::Clear(nullptr);
  }
  if (server_ != nullptr) server_->SetMessageQueue(nullptr);
}

void MessageQueue::AnnounceDestruction() {
  if (destruction_announced_) return;
  destruction_announced_ = true;
  SignalQueueDestroyed();
}

void MessageQueue::SetSocketServer(talk_base::SocketServer* server) {
  if (server == nullptr) {
    // A null server falls back to the default one, created only on first need.
    if (default_server_ == nullptr) default_server_ = talk_base::SocketServer::CreateDefault();
    server = default_server_.get();
  }
  server_ = server;
  server_->SetMessageQueue(this);
}

// The wake-up makes a Get blocked in Wait loop again; it still hands out queued messages and
// returns false only once the list is empty.
void MessageQueue::Quit() {
  stopping_ = true;
  server_->WakeUp();
}

bool MessageQueue::IsQuitting() { return stopping_; }

void MessageQueue::Restart() { stopping_ = false; }

void MessageQueue::EnsureActive() {
  // The unlocked check spares every later post the mutex; the second check under activation_ stops
  // two racing first posts from adding the queue twice.
  if (active_.load()) return;
  std::scoped_lock guard(activation_);
  if (active_.load()) return;
  MessageQueueRegistry::Add(this);
  active_ = true;
}

void MessageQueue::Post(MessageHandler* handler, std::uint32_t id, MessageData* data, bool time_sensitive) {
  // Refused data is deleted: nobody else will ever see it. A disposal is kept, since
  // deleting it here could free an object still on the caller's stack.
  if (stopping_ && id != kDisposeMessageId) {
    delete data;
    return;
  }
  EnsureActive();
  {
    ScopedCriticalLock guard(lock_);
    Message msg{handler, id, data, 0};
    // Now() 1000 gives deadline 1150; Get only logs a message handed out after that.
    if (time_sensitive) msg.deadline_ms = Now() + kMaxMessageLatencyMs;
    posted_.push_back(msg);
  }
  server_->WakeUp();
}

void MessageQueue::PostDelayed(int delay_ms, MessageHandler* handler, std::uint32_t id, MessageData* data) {
  // delay 50 at Now() 1000 gives trigger 1050; a negative delay is due at once.
  DoDelayedPost(delay_ms, Now() + static_cast<std::uint32_t>(delay_ms), handler, id, data);
}

void MessageQueue::PostAt(std::uint32_t trigger_ms, MessageHandler* handler, std::uint32_t id, MessageData* data) {
  // The delay is derived from the trigger: trigger 900 at Now() 1000 gives -100, due at once.
  DoDelayedPost(ClockDifference(trigger_ms, Now()), trigger_ms, handler, id, data);
}

void MessageQueue::DoDelayedPost(int delay_ms, std::uint32_t trigger_ms, MessageHandler* handler,
                                 std::uint32_t id, MessageData* data) {
  if (stopping_) {
    delete data;
    return;
  }
  EnsureActive();
  {
    ScopedCriticalLock guard(lock_);
    // The sequence number breaks ties, so messages with equal triggers come out in post order.
    delayed_.push_back({delay_ms, trigger_ms, next_sequence_++, Message{handler, id, data, 0}});
    std::push_heap(delayed_.begin(), delayed_.end(), Later);
  }
  server_->WakeUp();
}

bool MessageQueue::Later(const DelayedMessage& a, const DelayedMessage& b) {
  const std::int32_t by_time = ClockDifference(a.trigger_ms, b.trigger_ms);
  if (by_time != 0) return by_time > 0;
  // Sequences 5 and 3 differ by 2 > 0, so 5 comes later.
  return static_cast<std::int32_t>(a.sequence - b.sequence) > 0;
}

// Pops each message whose trigger is at or before now onto posted_, in heap order, and returns the
// wait to the first one not due: trigger 1050 at now 1000 gives 50; an emptied heap gives
// kForever.
int MessageQueue::DueDelay(std::uint32_t now) {
  while (!delayed_.empty()) {
    const std::int32_t wait = ClockDifference(delayed_.front().trigger_ms, now);
    if (wait > 0) return wait;
    posted_.push_back(delayed_.front().msg);
    std::pop_heap(delayed_.begin(), delayed_.end(), Later);
    delayed_.pop_back();
  }
  return kForever;
}

bool MessageQueue::Get(Message* msg, int wait_ms, bool process_io) {
  {
    ScopedCriticalLock guard(lock_);
    // A peeked message goes out first, with no waiting and no delayed messages moved.
    if (peek_kept_) {
      *msg = peeked_;
      peek_kept_ = false;
      return true;
    }
  }
  const std::uint32_t start = Now();
  std::uint32_t now = start;
  int elapsed = 0;
  for (;;) {
    RunPendingSends();
    int next_delay = kForever;
    bool scanned = false;  // due delayed messages are moved once per round
    for (;;) {
      Message taken;
      {
        ScopedCriticalLock guard(lock_);
        if (!scanned) next_delay = DueDelay(now);
        scanned = true;
        if (posted_.empty()) break;
        taken = posted_.front();
        posted_.pop_front();
      }
      // The logged delay adds back the latency: deadline 1150 at now 1200 logs 200 ms since the
      // post.
      if (taken.deadline_ms != 0 && ClockDifference(now, taken.deadline_ms) > 0) {
        LOG(LS_WARNING) << "talk_base::MessageQueue::Get" << ": " << "id: " << taken.id
                        << "  delay: " << (ClockDifference(now, taken.deadline_ms) + kMaxMessageLatencyMs) << "ms";
      }
      // Disposal messages only carry data to delete on this thread; the loop then looks for a real
      // message.
      if (taken.id == kDisposeMessageId) {
        delete taken.data;
        continue;
      }
      *msg = taken;
      return true;
    }
    // Stopping is checked only after the list is empty, so queued messages drain first.
    if (stopping_) return false;
    int wait = next_delay;
    if (wait_ms != kForever) {
      // wait_ms 100, elapsed 30, next_delay 20 gives min(70, 20) = 20; with kForever the next
      // trigger alone sets the wait.
      wait = std::max(0, wait_ms - elapsed);
      if (next_delay != kForever) wait = std::min(wait, next_delay);
    }
    if (!server_->Wait(wait, process_io)) return false;
    now = Now();
    elapsed = ClockDifference(now, start);
    // A wait_ms of 0 waits once for 0 ms and then returns false, which makes it a poll.
    if (wait_ms != kForever && elapsed >= wait_ms) return false;
  }
}

bool MessageQueue::Peek(Message* msg, int wait_ms) {
  {
    ScopedCriticalLock guard(lock_);
    if (peek_kept_) {
      *msg = peeked_;
      return true;
    }
  }
  // The taken message is kept aside, so the next Get or Peek returns the same one.
  if (!Get(msg, wait_ms)) return false;
  ScopedCriticalLock guard(lock_);
  peeked_ = *msg;
  peek_kept_ = true;
  return true;
}

void MessageQueue::Clear(MessageHandler* handler, std::uint32_t id, MessageList* removed) {
  // Data is deleted only once lock_ is released: its destructor may destroy a handler,
  // which clears it from every queue through the registry, and the registry takes its own
  // lock before any queue's.
  MessageList dropped;
  MessageList* out = removed != nullptr ? removed : &dropped;
  {
    ScopedCriticalLock guard(lock_);
    auto matches = [&](const Message& m) {
      return (handler == nullptr || m.handler == handler) && (id == kAnyMessageId || m.id == id);
    };
    // The peeked message counts as queued, so it is matched too.
    if (peek_kept_ && matches(peeked_)) {
      out->push_back(peeked_);
      peek_kept_ = false;
    }
    for (auto it = posted_.begin(); it != posted_.end();) {
      if (matches(*it)) {
        out->push_back(*it);
        it = posted_.erase(it);
      } else {
        ++it;
      }
    }
    auto kept = std::remove_if(delayed_.begin(), delayed_.end(), [&](const DelayedMessage& d) {
      if (!matches(d.msg)) return false;
      out->push_back(d.msg);
      return true;
    });
    delayed_.erase(kept, delayed_.end());
    // Removing from the vector breaks heap order, so the heap is rebuilt.
    std::make_heap(delayed_.begin(), delayed_.end(), Later);
  }
  // Only dropped is deleted here; with removed given, the caller owns that data.
  for (const Message& m : dropped) delete m.data;
}

// Get never hands out a disposal message, the one kind allowed a null handler.
void MessageQueue::Dispatch(Message* msg) { msg->handler->OnMessage(msg); }

int MessageQueue::DelayToNextMessage() {
  ScopedCriticalLock guard(lock_);
  if (!posted_.empty()) return 0;
  if (delayed_.empty()) return kForever;
  // An overdue trigger gives 0, never a negative wait.
  return std::max(0, static_cast<int>(ClockDifference(delayed_.front().trigger_ms, Now())));
}

std::size_t MessageQueue::PendingMessageCount() {
  ScopedCriticalLock guard(lock_);
  return posted_.size() + delayed_.size() + (peek_kept_ ? 1 : 0);
}

}  // namespace talk_base
