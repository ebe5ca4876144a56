/*
 * Runs the UI thread's message queue from inside its window loop. The constructor registers the
 * wake-up message and makes the hidden window. WakeUp, from any thread, posts at most one wake-up
 * to that window, whose procedure calls Pump. Pump clears the posted flag, dispatches the queued
 * messages and aims a window timer at the next delayed one, so that timer calls Pump again when it
 * is due. Wait either runs window messages for a while or blocks only until the wake-up arrives.
 */
#include "talk_base/window/Win32SocketServer.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/registered_messages.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageQueue.h"
#include "talk_base/window/Win32Socket.h"

namespace talk_base {

std::uint32_t Win32SocketServer::WakeUpMessage() {
  // A function-local static, so the name is registered once, on the first call, and every later
  // call returns the same number.
  static const std::uint32_t id = platform::RegisterMessageId(kWakeUpName);
  return id;
}

Win32SocketServer::Win32SocketServer(MessageQueue* queue) : queue_(queue), window_(this) {
  WakeUpMessage();
  if (!window_.Create(kWindowTitle, 0, 0)) LOG(LS_ERROR) << "Failed to create message window.";
}

Win32SocketServer::~Win32SocketServer() {
  const platform::WindowId window = window_.handle();
  // With no window there is neither a timer nor anything to destroy; otherwise the timer is killed
  // before its window goes.
  if (window == platform::kNoWindow) return;
  platform::KillWindowTimer(window, kDelayTimer);
  window_.Destroy();
}

AsyncSocket* Win32SocketServer::CreateSocket(int family, int type) { return CreateAsyncSocket(family, type); }

AsyncSocket* Win32SocketServer::CreateAsyncSocket(int family, int type) {
  auto socket = std::make_unique<Win32Socket>();
  // When Create fails, the unique_ptr deletes the socket and the caller gets null.
  return socket->Create(family, type) ? socket.release() : nullptr;
}

void Win32SocketServer::SetMessageQueue(MessageQueue* queue) { queue_ = queue; }

bool Win32SocketServer::Wait(int ms, bool process_io) {
  if (process_io) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
      long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      // Example: ms 100 with 30 elapsed gives 70; once elapsed passes ms, the clamp to 0 makes the
      // take a poll.
      const int left = ms < 0 ? platform::kWaitInfinite : static_cast<int>(std::max<long long>(0, ms - elapsed));
      platform::WindowMessage msg;
      const platform::MessageTake took = platform::GetThreadMessage(&msg, 0, left);
      if (took == platform::MessageTake::Quit) return false;
      if (took == platform::MessageTake::Message) platform::DispatchWindowMessage(msg);
      elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (elapsed >= ms) return true;  // signed: a forever wait handles one message
    }
  }
  if (ms == 0) return true;
  // A synchronous send waiting for its answer: only the wake-up ends it, while the sends
  // aimed at this thread keep running inside the take.
  platform::WindowMessage msg;
  // The result is ignored: a time-out also clears the flag and returns true.
  platform::GetThreadMessage(&msg, WakeUpMessage(), ms < 0 ? platform::kWaitInfinite : ms);
  ScopedCriticalLock guard(lock_);
  wake_posted_ = false;
  return true;
}

void Win32SocketServer::WakeUp() {
  const platform::WindowId window = window_.handle();
  if (window == platform::kNoWindow) return;
  ScopedCriticalLock guard(lock_);
  // The flag becomes true only when the post succeeds, so a failed post lets a later call try
  // again.
  if (wake_posted_) return;
  wake_posted_ = platform::PostWindowMessage(window, WakeUpMessage());
}

void Win32SocketServer::Pump() {
  {
    ScopedCriticalLock guard(lock_);
    // Cleared before dispatching, so a post made during the dispatch sends a fresh wake-up.
    wake_posted_ = false;
  }
  if (queue_ == nullptr) return;
  // At least one Get, even when the count reads zero; a Get with no wait that finds nothing ends
  // the loop early.
  const std::size_t count = std::max<std::size_t>(1, queue_->PendingMessageCount());
  for (std::size_t i = 0; i < count; ++i) {
    Message msg;
    if (!queue_->Get(&msg, 0, false)) break;
    queue_->Dispatch(&msg);
  }
  const int delay = queue_->DelayToNextMessage();
  // Re-aimed after every pump: no delayed message kills the timer, and any other delay resets it.
  if (delay == kForever) {
    platform::KillWindowTimer(window_.handle(), kDelayTimer);
  } else {
    platform::SetWindowTimer(window_.handle(), kDelayTimer, static_cast<std::uint32_t>(delay));
  }
}

bool Win32SocketServer::MessageWindow::OnMessage(std::uint32_t id, std::uintptr_t first, std::intptr_t second,
                                                 std::intptr_t* result) {
  if (id == WakeUpMessage() || (id == platform::kWindowTimer && first == kDelayTimer)) {
    server_->Pump();
    *result = 0;
    return true;
  }
  return Win32Window::OnMessage(id, first, second, result);
}

}  // namespace talk_base
