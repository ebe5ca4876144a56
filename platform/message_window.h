// Message-only windows: never shown, owned by the thread that creates them, each with a
// procedure, a class name and a title. Other threads post to them, send to them
// synchronously and set their timers; a published window can also be found and asked
// to close by other programs of this user (window_registry.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Status.h"
#include "platform/window_message.h"

namespace platform {

struct WindowSpec {
  std::string class_name;
  std::string title;
  WindowProcedure procedure;  // empty: DefaultWindowProcedure
  bool published = false;     // findable by other programs of this user
};

// Creates the window on the calling thread and delivers kWindowCreated to its procedure
// before returning; a result of -1 there refuses the window (it then gets
// kWindowDestroyed and kWindowFinalDestroy, and creation fails).
Result<WindowId> CreateMessageWindow(WindowSpec window);

// Owner thread only. The procedure gets kWindowDestroyed, then kWindowFinalDestroy;
// pending sends to the window fail, its timers stop, posted messages are dropped. False
// for a window that is gone or already being destroyed, or from another thread.
bool DestroyWindow(WindowId window);

// kWindowClosing destroys the window; every other message yields 0.
std::intptr_t DefaultWindowProcedure(const WindowMessage& msg);

bool IsWindow(WindowId window);
MessageThreadId WindowThread(WindowId window);  // kNoMessageThread when gone
std::string WindowClassName(WindowId window);   // empty when gone
std::string WindowTitle(WindowId window);
// Any thread; a published window shows the new title to lookups from then on.
bool SetWindowTitle(WindowId window, std::string title);

// Queues the message for the window's thread and returns; false when the window is gone.
bool PostWindowMessage(WindowId window, std::uint32_t id, std::uintptr_t first = 0, std::intptr_t second = 0);

// Runs the message on the window's thread and returns the procedure's result. From the
// owner thread the procedure is called directly. From another thread the caller waits,
// and meanwhile runs the sends aimed at its own thread, so two threads may send to each
// other. Fails at once (kErrorInvalidWindowHandle) when the window is gone or being
// destroyed, or its thread has ended or is leaving its loop; a send still waiting when
// that happens fails then.
Result<std::intptr_t> SendWindowMessage(WindowId window, std::uint32_t id, std::uintptr_t first = 0,
                                        std::intptr_t second = 0);

// kWindowTimer with first = timer_id every interval_ms, delivered when the window's
// thread has no posted message waiting; at most one tick is pending per timer. Setting
// an existing id restarts it with the new interval. Any thread; false when gone.
bool SetWindowTimer(WindowId window, std::uintptr_t timer_id, std::uint32_t interval_ms);
bool KillWindowTimer(WindowId window, std::uintptr_t timer_id);  // false when not set

}  // namespace platform
