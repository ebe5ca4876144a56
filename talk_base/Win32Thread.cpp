/*
 * Runs the base thread's loop with its own socket server, and records the loop's message thread
 * while Run is active so that Quit can post a quit message to it.
 */
#include "talk_base/Win32Thread.h"

#include "platform/message_loop.h"

namespace talk_base {

Win32Thread::Win32Thread() : server_(std::make_unique<Win32SocketServer>(this)) { SetSocketServer(server_.get()); }

Win32Thread::~Win32Thread() {
  SetSocketServer(nullptr);  // the thread part's shutdown wakes its own server, not ours
  server_.reset();
}

void Win32Thread::Quit() {
  const platform::MessageThreadId loop = loop_thread_.load();
  if (loop != platform::kNoMessageThread) platform::PostQuitToThread(loop, 0);
}

void Win32Thread::Run() {
  loop_thread_ = platform::CurrentMessageThread();
  Thread::Run();
  // Cleared after the loop ends, so a later Quit posts nothing to a thread that has stopped
  // looping.
  loop_thread_ = platform::kNoMessageThread;
}

}  // namespace talk_base
