// The values a message window and a message loop pass around: window and thread ids,
// the message record, and the message numbers the layer itself sends.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// A window, valid from its creation to its destruction; ids are never reused, so a
// stale id fails instead of reaching a newer window. 0 is no window.
enum class WindowId : std::uint64_t {};
inline constexpr WindowId kNoWindow{0};

// The message queue of one OS thread (made on the thread's first use of this layer).
enum class MessageThreadId : std::uint64_t {};
inline constexpr MessageThreadId kNoMessageThread{0};

struct WindowMessage {
  WindowId window = kNoWindow;  // kNoWindow for a message posted to the thread itself
  std::uint32_t id = 0;
  std::uintptr_t first = 0;     // free for the sender: a number, a handle, a pointer
  std::intptr_t second = 0;
};

// A window's procedure: runs on the window's thread only, and its result is what a
// synchronous send returns.
using WindowProcedure = std::function<std::intptr_t(const WindowMessage&)>;

// Message numbers. They keep the numbering the system's message ranges are written in:
// its own messages from kFirstUserMessage, registered ones from kFirstRegisteredMessage.
inline constexpr std::uint32_t kWindowCreated = 0x0001;       // first message; -1 refuses the window
inline constexpr std::uint32_t kWindowDestroyed = 0x0002;     // being destroyed, still valid
inline constexpr std::uint32_t kWindowClosing = 0x0010;       // asked to close; the default destroys
inline constexpr std::uint32_t kThreadQuit = 0x0012;          // ends the loop; first is the exit code
inline constexpr std::uint32_t kWindowFinalDestroy = 0x0082;  // the last message a window gets
inline constexpr std::uint32_t kWindowTimer = 0x0113;         // first is the timer id
inline constexpr std::uint32_t kFirstUserMessage = 0x0400;
inline constexpr std::uint32_t kFirstAppMessage = 0x8000;
inline constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

}  // namespace platform
