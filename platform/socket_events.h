// A socket's readiness delivered as window messages: the message loop of the thread
// that owns the window watches the socket beside its own wake-up and posts each event
// once, then waits for the socket's owner to ask for it again, so a socket whose data
// nobody reads never makes the loop spin.
#pragma once

#include <cstdint>

#include "platform/window_message.h"

namespace platform {

// Event bits, numbered as the system's socket layer numbers them.
inline constexpr std::uint32_t kSocketRead = 1;
inline constexpr std::uint32_t kSocketWrite = 2;
inline constexpr std::uint32_t kSocketAccept = 8;
inline constexpr std::uint32_t kSocketConnect = 16;
inline constexpr std::uint32_t kSocketClose = 32;

// The message's second value: the event in the low 16 bits, the error (a Winsock
// number, 0 for none) in the high 16; the first value is the socket's descriptor.
inline std::intptr_t SocketEventParam(std::uint32_t event, int error) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(error) << 16) | (event & 0xFFFF));
}
inline std::uint32_t SocketEventOf(std::intptr_t second) { return static_cast<std::uint32_t>(second) & 0xFFFF; }
inline int SocketErrorOf(std::intptr_t second) { return static_cast<int>((static_cast<std::uint32_t>(second) >> 16) & 0xFFFF); }

// Sends the socket's events among `events` to the window as `message`, replacing any
// earlier selection of that socket; events 0 (or kNoWindow) ends the watch. Every
// selected event but connect starts armed, so a condition already true is posted at
// once. Read, write and close of a stream socket are watched only once it has a peer
// (at selection, or after a successful connect). False when the window is gone.
// Any thread; the watch belongs to the window's thread.
bool SelectSocketEvents(int fd, WindowId window, std::uint32_t message, std::uint32_t events);

// Arms selected events again after the owner acted on them: a receive re-arms read,
// an accept accept, a send that would block write, and a connect that was started
// arms connect (whose event carries the connect's error; a failed connect ends the
// watch of everything else). A posted close is never posted again.
void EnableSocketEvents(int fd, std::uint32_t events);

// Ends the watch of the socket (before it is closed, so a reused descriptor number
// does not inherit it).
void ForgetSocketEvents(int fd);

}  // namespace platform
