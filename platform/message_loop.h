// A thread's message loop: it takes posted messages (in order), then timer ticks, runs
// the synchronous sends aimed at the thread while it waits, and ends on a quit message.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/wait.h"
#include "platform/window_message.h"

namespace platform {

// The calling thread's queue id (made on first use); kNoMessageThread only when the
// thread is ending or the system is out of descriptors.
MessageThreadId CurrentMessageThread();

enum class MessageTake { Message, Quit, TimedOut };

// Takes the calling thread's next message, waiting up to timeout_ms. With only_id 0 it
// takes anything: a posted message, else a due timer tick, and Quit for a quit message
// (its exit code in msg->first). With another id it takes only a posted message with
// that id, leaves the rest (quit included) in place and makes no timer ticks.
MessageTake GetThreadMessage(WindowMessage* msg, std::uint32_t only_id = 0, int timeout_ms = kWaitInfinite);

// Calls the procedure of the message's window when the calling thread owns it; a
// message for no window or for a window that is gone yields 0.
std::intptr_t DispatchWindowMessage(const WindowMessage& msg);

// Takes and dispatches messages until a quit message; returns its exit code.
int RunMessageLoop();

// Queues a quit message for the calling thread, behind what is posted already.
void PostQuit(int exit_code);
// The same for another thread's loop; false when that thread has ended.
bool PostQuitToThread(MessageThreadId thread, int exit_code);
// A message for the thread itself (no window); false when that thread has ended.
bool PostThreadMessage(MessageThreadId thread, std::uint32_t id, std::uintptr_t first = 0,
                       std::intptr_t second = 0);

namespace detail {
bool PostRelease(MessageThreadId thread, std::shared_ptr<void> object);
}  // namespace detail

// For an object that may still be on the stack of a nested send: it is destroyed when
// its owner thread's loop next takes messages, never in place. When that thread has
// ended there is no such stack any more and it is destroyed at once.
template <class T>
void DestroyLater(MessageThreadId owner, std::unique_ptr<T> object) {
  detail::PostRelease(owner, std::shared_ptr<T>(std::move(object)));
}

}  // namespace platform
