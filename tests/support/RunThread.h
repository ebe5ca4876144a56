// Serves the calling thread's queue (its messages and its socket server) until a
// condition holds, or until what was posted to it so far has run, with a deadline that
// bounds failures only.
#pragma once

#include <functional>

#include "talk_base/base/clock.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/WaitUntil.h"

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

// Runs the queue of `thread`, the calling thread's own, until every message posted to it
// before the call has run: a marker posted behind them has. What is posted later, or due
// later, may still wait; a check that nothing happened hinges on this, never on a pause.
inline bool RunPosted(talk_base::Thread& thread, int deadline_ms = static_cast<int>(kWaitDeadline.count())) {
  struct Marker : talk_base::MessageHandler {
    void OnMessage(talk_base::Message* msg) override {
      delete msg->data;
      ran = true;
    }
    bool ran = false;  // the queue's thread, which is the caller's
  } marker;
  thread.Post(&marker);
  return thread.ProcessMessagesUntil(deadline_ms, [&marker] { return marker.ran; });
}

}  // namespace test_support
