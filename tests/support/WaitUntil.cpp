#include "tests/support/WaitUntil.h"

#include <algorithm>
#include <thread>

#include "platform/message_loop.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"

namespace test_support {
namespace {

// A slice below zero is no slice: the whole time left.
int Slice(int left_ms, int slice_ms) { return slice_ms < 0 ? left_ms : std::min(left_ms, slice_ms); }

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, const WaitStep& step, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return condition();
    if (!step(static_cast<int>(left.count()))) return condition();
  }
  return true;
}

WaitStep PollStep() {
  return [](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll step, not a wait for time
    return true;
  };
}

WaitStep WindowLoopStep(int slice_ms) {
  return [slice_ms](int left_ms) {
    platform::WindowMessage msg;
    if (platform::GetThreadMessage(&msg, 0, Slice(left_ms, slice_ms)) == platform::MessageTake::Message) {
      platform::DispatchWindowMessage(msg);
    }
    return true;  // a quit taken here is dropped: the test decides when its loop ends
  };
}

WaitStep ThreadQueueStep(talk_base::Thread& thread, int slice_ms) {
  return [&thread, slice_ms](int left_ms) {
    thread.ProcessMessages(Slice(left_ms, slice_ms));
    return true;  // a stopped thread's queue serves nothing; the deadline ends the wait
  };
}

WaitStep SocketServerStep(talk_base::SocketServer& server) {
  return [&server](int left_ms) { return server.Wait(left_ms, true); };
}

}  // namespace test_support
