// Runs a socket server until a condition holds, with a deadline that bounds failures
// only. Handlers that want a prompt return call the server's WakeUp.
#pragma once

#include <functional>

#include "talk_base/thread/SocketServer.h"
#include "tests/support/WaitUntil.h"

namespace test_support {

inline bool RunUntil(talk_base::SocketServer& server, const std::function<bool()>& done,
                     int deadline_ms = static_cast<int>(kWaitDeadline.count())) {
  return WaitUntil(done, SocketServerStep(server), std::chrono::milliseconds(deadline_ms));
}

}  // namespace test_support
