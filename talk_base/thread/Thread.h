// A message queue with an operating-system thread: starts the thread, runs the queue
// until told to stop, and runs synchronous sends from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "talk_base/thread/MessageQueue.h"

namespace talk_base {

class Thread;

// Replaces a thread's own Run when given to Start.
class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;
};

enum ThreadPriority : int {
  PRIORITY_IDLE = -1,
  PRIORITY_NORMAL = 0,
  PRIORITY_ABOVE_NORMAL = 1,
  PRIORITY_HIGH = 2,
};

// Start, Stop and the destructor belong to the thread that owns the object; Post, Send,
// Clear and Quit may come from any thread.
class Thread : public MessageQueue {
 public:
  explicit Thread(talk_base::SocketServer* server = nullptr);
  ~Thread() override;

  // The calling OS thread's current thread, or null.
  static Thread* Current();

  void Clear(MessageHandler* handler, std::uint32_t id = kAnyMessageId, MessageList* removed = nullptr) override;
  void RunPendingSends() override;
  // Quits and waits for the OS thread to end. Never on the thread itself.
  virtual void Stop();
  // Processes messages until quitting.
  virtual void Run();
  // Runs the message on this thread and returns once it has run: true. While it waits
  // the caller runs the sends aimed at its own thread, so two threads may send to each
  // other. False at once when this thread is stopping or has ended, and when a Clear
  // drops the send before it ran; the data is then untouched and still the caller's.
  // False at once, too, when no OS thread runs this object (never started or wrapped).
  virtual bool Send(MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr);

  // Refused once started. With an object, " 0x" and its address in hex are appended.
  bool SetName(const std::string& name, const void* object);
  const std::string& name() const { return name_; }
  // PRIORITY_IDLE .. PRIORITY_HIGH; false for other values or when the system refuses.
  bool SetPriority(int priority);
  int priority() const { return priority_; }
  // False when already started, wrapped, or the system cannot make the thread.
  bool Start(Runnable* runnable = nullptr);
  // Runs messages for up to ms (kForever: until quitting). False once quitting.
  bool ProcessMessages(int ms);
  // Runs messages until done() holds, asked before the first and after each one, so a
  // wait for an answer ends the moment the answer has run: true; false after ms
  // (kForever: no limit) or once quitting.
  virtual bool ProcessMessagesUntil(int ms, const std::function<bool()>& done);
  // Makes this object the thread object of the calling OS thread.
  bool WrapCurrentThread();
  bool IsCurrent() const;
  bool started() const { return started_; }
  bool owned() const { return owned_; }
  long OsThreadId() const { return os_thread_id_; }
  // Synchronous sends queued here and not yet run.
  std::size_t PendingSendCount();

 protected:
  // The calling OS thread serves this object's sends from now on.
  void ServeSends();

 private:
  struct SendState;
  struct SendRecord {
    Thread* from;
    Message msg;
    std::shared_ptr<SendState> state;  // shared: the sender's frame may be gone before we let go
  };
  static void Entry(Thread* thread, Runnable* runnable);
  static void Finish(const SendRecord& record, bool ran);
  void EndSends();  // the OS thread has left Run: no send can run here any more
  bool ApplyPriority(int priority);

  std::list<SendRecord> sends_;         // under lock_
  std::string name_;
  std::atomic<int> priority_{PRIORITY_NORMAL};
  // Read from any thread (a link's owner and a reaper may both ask and stop it);
  // stop_mutex_ lets only one of two stoppers join the OS thread.
  std::atomic<bool> started_{false};
  std::mutex stop_mutex_;
  std::atomic<bool> has_sends_{false};
  // under lock_: true while no OS thread serves this object's sends (before Start or
  // WrapCurrentThread, and once the OS thread has left Run)
  bool sends_ended_ = true;
  std::thread worker_;
  std::atomic<long> os_thread_id_{0};
  bool owned_ = true;
};

}  // namespace talk_base
