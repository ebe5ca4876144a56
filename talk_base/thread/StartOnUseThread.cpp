#include "talk_base/thread/StartOnUseThread.h"

namespace talk_base {

StartOnUseThread::~StartOnUseThread() { StartOnUseThread::Stop(); }

bool StartOnUseThread::StartNow() {
  if (!settled_.load(std::memory_order_acquire)) {
    std::scoped_lock guard(gate_);
    if (!settled_.load(std::memory_order_relaxed)) {
      // A queue told to quit before its first message stays quitting: starting would undo it.
      if (!closed_ && !IsQuitting()) (void)Thread::Start(runnable_);
      settled_.store(true, std::memory_order_release);
    }
  }
  return started();
}

void StartOnUseThread::Post(MessageHandler* handler, std::uint32_t id, MessageData* data, bool time_sensitive) {
  StartNow();
  Thread::Post(handler, id, data, time_sensitive);
}

void StartOnUseThread::PostDelayed(int delay_ms, MessageHandler* handler, std::uint32_t id, MessageData* data) {
  StartNow();
  Thread::PostDelayed(delay_ms, handler, id, data);
}

void StartOnUseThread::PostAt(std::uint32_t trigger_ms, MessageHandler* handler, std::uint32_t id,
                              MessageData* data) {
  StartNow();
  Thread::PostAt(trigger_ms, handler, id, data);
}

bool StartOnUseThread::Send(MessageHandler* handler, std::uint32_t id, MessageData* data) {
  StartNow();
  return Thread::Send(handler, id, data);
}

void StartOnUseThread::Stop() {
  {
    // Taken before the join: a start racing with this stop has either finished, and is
    // joined below, or will see the gate closed.
    std::scoped_lock guard(gate_);
    closed_ = true;
    settled_.store(true, std::memory_order_release);
  }
  Thread::Stop();
}

}  // namespace talk_base
