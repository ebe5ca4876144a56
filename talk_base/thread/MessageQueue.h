// A thread's queue of messages: posted ones in order, delayed ones by trigger time.
// While it has nothing to hand out it waits in its socket server, which a post wakes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "talk_base/base/CriticalLock.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/Message.h"

namespace talk_base {

class SocketServer;

// Any thread may post to, clear or quit a queue; Get and Dispatch run on its own thread.
class MessageQueue {
 public:
  // Millisecond clock of the queue's timing; tests put a manual one in.
  using Clock = std::function<std::uint32_t()>;

  // Without a socket server the queue makes a physical one of its own.
  explicit MessageQueue(talk_base::SocketServer* server = nullptr);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  virtual ~MessageQueue();

  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();
  // Takes the next message, waiting up to wait_ms (kForever: no limit).
  virtual bool Get(Message* msg, int wait_ms = kForever, bool process_io = true);
  // Like Get, but the message stays in the queue for the next Get.
  virtual bool Peek(Message* msg, int wait_ms = 0);
  // The queue takes the data; a stopping queue refuses the message and deletes it.
  virtual void Post(MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr,
                    bool time_sensitive = false);
  virtual void PostDelayed(int delay_ms, MessageHandler* handler, std::uint32_t id = 0,
                           MessageData* data = nullptr);
  virtual void PostAt(std::uint32_t trigger_ms, MessageHandler* handler, std::uint32_t id = 0,
                      MessageData* data = nullptr);
  // handler null matches every handler, kAnyMessageId every id. Removed messages go to
  // removed when given (the caller then owns their data), else their data is deleted.
  virtual void Clear(MessageHandler* handler, std::uint32_t id = kAnyMessageId, MessageList* removed = nullptr);
  virtual void Dispatch(Message* msg);
  virtual void RunPendingSends() {}
  // 0 when a message is ready, the ms until the next delayed one, or kForever.
  virtual int DelayToNextMessage();

  talk_base::SocketServer* SocketServer() { return server_; }
  // null returns to the queue's own physical socket server.
  void SetSocketServer(talk_base::SocketServer* server);
  // Posted, delayed and peeked messages present now: how much one pump may take.
  std::size_t PendingMessageCount();
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  std::uint32_t Now() const { return clock_(); }

  // Raised once, when the queue's teardown begins: before any part of the object that a
  // post from another thread would touch is gone.
  sigslot::signal0<> SignalQueueDestroyed;

 protected:
  // Raises SignalQueueDestroyed unless done already. A subclass whose destructor takes
  // away what Post uses (its socket server) calls it first; ~Thread calls it once its OS
  // thread has ended, and ~MessageQueue last of all.
  void AnnounceDestruction();
  // Adds the queue to the registry on its first post or send. Call it outside lock_.
  void EnsureActive();
  bool active() const { return active_.load(); }

  CriticalLock lock_;  // guards the lists, the heap, the sequence number and the peek

  // How the registry clears a dying handler's messages from this queue. The registry
  // calls it through this pointer, not through Clear: a queue may be in its destructors on
  // another thread, which rewrite its dispatch table while the handler's thread reads it.
  using RegistryClear = void (*)(MessageQueue* queue, MessageHandler* handler, MessageList* removed);
  void SetRegistryClear(RegistryClear clear) { registry_clear_ = clear; }

 private:
  friend class MessageQueueRegistry;
  struct DelayedMessage {
    int delay_ms;
    std::uint32_t trigger_ms;
    std::uint32_t sequence;
    Message msg;
  };
  // Orders the heap so that its front is the earliest trigger, then the earliest post.
  // Both are compared through their difference, so a wrapped clock keeps the order.
  static bool Later(const DelayedMessage& a, const DelayedMessage& b);
  void DoDelayedPost(int delay_ms, std::uint32_t trigger_ms, MessageHandler* handler, std::uint32_t id,
                     MessageData* data);
  int DueDelay(std::uint32_t now);  // moves due delayed messages to the posted list; under lock_

  talk_base::SocketServer* server_;             // not owned unless it is default_server_
  std::unique_ptr<talk_base::SocketServer> default_server_;
  std::atomic<bool> stopping_{false};            // read without the lock
  bool destruction_announced_ = false;           // the destroying thread's only
  bool peek_kept_ = false;
  Message peeked_;
  std::atomic<bool> active_{false};
  std::mutex activation_;                        // makes the first post register exactly once
  MessageList posted_;
  std::vector<DelayedMessage> delayed_;          // a heap ordered by Later
  std::uint32_t next_sequence_ = 0;
  Clock clock_;
  RegistryClear registry_clear_ = [](MessageQueue* queue, MessageHandler* handler, MessageList* removed) {
    queue->MessageQueue::Clear(handler, kAnyMessageId, removed);
  };
};

}  // namespace talk_base
