// The thread object of a thread that runs a window message loop (the UI thread): its
// queue is served by that loop through the hidden window of a Win32SocketServer.
#pragma once

#include <atomic>
#include <memory>

#include "platform/window_message.h"
#include "talk_base/thread/Thread.h"
#include "talk_base/window/Win32SocketServer.h"

namespace talk_base {

// Made, run and destroyed on the thread whose loop serves it.
class Win32Thread : public Thread {
 public:
  Win32Thread();
  ~Win32Thread() override;

  // Ends the window loop that Run is in (a quit message); the queue's stopping flag is
  // not touched. Nothing happens while Run is not running.
  void Quit() override;
  void Run() override;
  // The queue is served by the hidden window's procedure, inside the window loop: done()
  // is asked after every window message. A quit message ends the wait and is used up.
  bool ProcessMessagesUntil(int ms, const std::function<bool()>& done) override;

 private:
  std::unique_ptr<Win32SocketServer> server_;
  std::atomic<platform::MessageThreadId> loop_thread_{platform::kNoMessageThread};  // set while Run runs
};

}  // namespace talk_base
