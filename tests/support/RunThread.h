// Serves the calling thread's queue (its messages and its socket server) until a
// condition holds, with a deadline that bounds failures only.
#pragma once

#include <functional>

#include "talk_base/base/clock.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"

namespace test_support {

inline bool RunThreadUntil(const std::function<bool()>& done, int deadline_ms = 10000) {
  talk_base::Thread* thread = talk_base::CurrentThread();
  const std::uint32_t start = talk_base::ClockMilliseconds();
  while (!done()) {
    if (static_cast<int>(talk_base::MillisecondsSince(start)) > deadline_ms) return false;
    thread->ProcessMessages(10);
  }
  return true;
}

}  // namespace test_support
