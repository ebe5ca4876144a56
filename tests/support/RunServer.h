// Runs a socket server until a condition holds, with a deadline that bounds failures
// only. Handlers that want a prompt return call the server's WakeUp.
#pragma once

#include <functional>

#include "talk_base/SocketServer.h"
#include "talk_base/clock.h"

namespace test_support {

inline bool RunUntil(talk_base::SocketServer& server, const std::function<bool()>& done, int deadline_ms = 5000) {
  const std::uint32_t start = talk_base::ClockMilliseconds();
  while (!done()) {
    const int left = deadline_ms - static_cast<int>(talk_base::MillisecondsSince(start));
    if (left <= 0 || !server.Wait(left, true)) return false;
  }
  return true;
}

}  // namespace test_support
