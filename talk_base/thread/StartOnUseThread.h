// A thread that starts its OS thread on the first message posted or sent to it, from
// whichever thread that comes, so that an object most runs never use costs no thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "talk_base/thread/Thread.h"

namespace talk_base {

// Stop (and the destructor) close the gate: no message after them starts the thread, and
// a thread that never started is simply not joined.
class StartOnUseThread : public Thread {
 public:
  // runnable, when given, replaces Run as in Thread::Start; it must outlive the thread.
  explicit StartOnUseThread(Runnable* runnable = nullptr) : runnable_(runnable) {}
  ~StartOnUseThread() override;

  void Post(MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr,
            bool time_sensitive = false) override;
  void PostDelayed(int delay_ms, MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr) override;
  void PostAt(std::uint32_t trigger_ms, MessageHandler* handler, std::uint32_t id = 0,
              MessageData* data = nullptr) override;
  bool Send(MessageHandler* handler, std::uint32_t id = 0, MessageData* data = nullptr) override;
  void Stop() override;

  // Starts the OS thread now unless it runs already or the gate is closed; true when it runs.
  bool StartNow();

 private:
  Runnable* const runnable_;
  std::mutex gate_;
  std::atomic<bool> settled_{false};  // started, failed to start, or closed: nothing left to do
  bool closed_ = false;               // under gate_
};

}  // namespace talk_base
