/*
 * Builds each thread's message loop on detail::ThreadQueue. The first call from a thread makes its
 * queue. GetThreadMessage takes from that queue, DispatchWindowMessage hands a window message to
 * the procedure on the owning thread, and the Post functions add items behind what is queued.
 */
#include "platform/message_loop.h"

#include "platform/message_thread_queue.h"

namespace platform {

MessageThreadId CurrentMessageThread() {
  std::shared_ptr<detail::ThreadQueue> me = detail::CurrentQueue();
  return me == nullptr ? kNoMessageThread : me->id();
}

MessageTake GetThreadMessage(WindowMessage* msg, std::uint32_t only_id, int timeout_ms) {
  std::shared_ptr<detail::ThreadQueue> me = detail::CurrentQueue();
  if (me == nullptr) return MessageTake::Quit;  // the thread is ending: no loop can run
  switch (me->TakeMessage(msg, only_id, timeout_ms)) {
    case detail::Take::Message: return MessageTake::Message;
    case detail::Take::Quit: return MessageTake::Quit;
    case detail::Take::TimedOut: break;
  }
  return MessageTake::TimedOut;
}

std::intptr_t DispatchWindowMessage(const WindowMessage& msg) {
  if (msg.window == kNoWindow) return 0;
  std::shared_ptr<detail::WindowRecord> window = detail::FindWindowRecord(msg.window, false);
  // CurrentQueueIfAny makes no queue, so a thread without one owns no window and gets 0. With
  // false, FindWindowRecord still finds a window that is being destroyed.
  if (window == nullptr || window->owner != detail::CurrentQueueIfAny()) return 0;
  return detail::Deliver(*window, msg);
}

int RunMessageLoop() {
  WindowMessage msg;
  while (GetThreadMessage(&msg) == MessageTake::Message) DispatchWindowMessage(msg);
  // After Quit, msg holds the quit message, so PostQuit(3) makes this return 3. The int cast gives
  // back a negative code that went through uintptr_t.
  return static_cast<int>(msg.first);
}

void PostQuit(int exit_code) {
  std::shared_ptr<detail::ThreadQueue> me = detail::CurrentQueue();
  if (me != nullptr) me->Post({{kNoWindow, kThreadQuit, static_cast<std::uintptr_t>(exit_code), 0}, nullptr});
}

bool PostQuitToThread(MessageThreadId thread, int exit_code) {
  return PostThreadMessage(thread, kThreadQuit, static_cast<std::uintptr_t>(exit_code));
}

bool PostThreadMessage(MessageThreadId thread, std::uint32_t id, std::uintptr_t first, std::intptr_t second) {
  std::shared_ptr<detail::ThreadQueue> queue = detail::FindQueue(thread);
  return queue != nullptr && queue->Post({{kNoWindow, id, first, second}, nullptr});
}

namespace detail {

bool PostRelease(MessageThreadId thread, std::shared_ptr<void> object) {
  std::shared_ptr<ThreadQueue> queue = FindQueue(thread);
  if (queue == nullptr) return false;  // object is released as this returns
  // An empty message with a kept object: TakeMessage releases the object instead of returning it.
  // When Post refuses the item, the object's share is released here on the calling thread.
  return queue->Post({{}, std::move(object)});
}

}  // namespace detail
}  // namespace platform
