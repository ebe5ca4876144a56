/*
 * Lets a thread that runs a window loop act as a Thread, with its queue served by a
 * Win32SocketServer's window. Run records the loop thread so that Quit can post a quit message to
 * it.
 */
#include "talk_base/window/Win32Thread.h"

#include "platform/message_loop.h"
#include "talk_base/base/clock.h"

namespace talk_base {

Win32Thread::Win32Thread() : server_(std::make_unique<Win32SocketServer>(this)) { SetSocketServer(server_.get()); }

Win32Thread::~Win32Thread() {
  AnnounceDestruction();  // a post from another thread wakes server_, which goes below
  SetSocketServer(nullptr);  // the thread part's shutdown wakes its own server, not ours
  server_.reset();
}

void Win32Thread::Quit() {
  // Read once from the atomic, since Quit may come from another thread while Run is ending.
  const platform::MessageThreadId loop = loop_thread_.load();
  if (loop != platform::kNoMessageThread) platform::PostQuitToThread(loop, 0);
}

void Win32Thread::Run() {
  loop_thread_ = platform::CurrentMessageThread();
  Thread::Run();
  loop_thread_ = platform::kNoMessageThread;
}

bool Win32Thread::ProcessMessagesUntil(int ms, const std::function<bool()>& done) {
  const std::uint32_t start = ClockMilliseconds();
  for (;;) {
    // Asked before the first take, so a condition already met returns true without taking a
    // message.
    if (done()) return true;
    int left = platform::kWaitInfinite;
    if (ms != kForever) {
      // Example: ms 50 with 60 elapsed leaves -10, which returns false.
      left = ms - static_cast<int>(MillisecondsSince(start));
      if (left <= 0) return false;
    }
    platform::WindowMessage msg;
    const platform::MessageTake took = platform::GetThreadMessage(&msg, 0, left);
    if (took == platform::MessageTake::Quit) return false;
    if (took == platform::MessageTake::Message) platform::DispatchWindowMessage(msg);
  }
}

}  // namespace talk_base
