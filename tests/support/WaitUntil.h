// The one bounded wait of the tests: it checks a condition and, between checks, runs one
// step of the loop the test needs (a window loop, a thread's queue, a socket server, or
// none when another thread sets the condition). The deadline only bounds a failure.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

namespace talk_base {
class SocketServer;
class Thread;
}  // namespace talk_base

namespace test_support {

inline constexpr std::chrono::milliseconds kWaitDeadline{10000};
// The same bound for the waits of the code under test that take their time in an int.
inline constexpr int kWaitDeadlineMs = static_cast<int>(kWaitDeadline.count());

// One turn of a loop, waiting at most left_ms for something to happen; false when the
// loop has ended (it took a quit), which ends the wait as a failure.
using WaitStep = std::function<bool(int left_ms)>;

// True as soon as condition() holds; false when the deadline passed or the step's loop ended.
bool WaitUntil(const std::function<bool()>& condition, const WaitStep& step,
               std::chrono::milliseconds deadline = kWaitDeadline);

// Another thread makes the condition true: look again after a millisecond.
WaitStep PollStep();
// The calling thread's window loop: one message dispatched per turn, a quit dropped. A
// condition that no message announces is looked at every slice_ms (below zero: only when
// a message comes or the deadline passes).
WaitStep WindowLoopStep(int slice_ms = 100);
// The thread's base-library queue, served for up to slice_ms per turn.
WaitStep ThreadQueueStep(talk_base::Thread& thread, int slice_ms = 5);
// The socket server's wait with I/O; handlers that want a prompt return wake it up.
WaitStep SocketServerStep(talk_base::SocketServer& server);

// A future's value once it is ready. One that is not ready by the deadline ends the test
// process with a line saying so: the caller has nothing to go on with, and a hang would
// only end at the suite's time-out with no word of where.
template <class T>
T GetWithin(std::future<T>& future, std::chrono::milliseconds deadline = kWaitDeadline) {
  if (future.wait_for(deadline) != std::future_status::ready) {
    std::fprintf(stderr, "test_support::GetWithin: a future was not ready within %lld ms\n",
                 static_cast<long long>(deadline.count()));
    std::abort();
  }
  return future.get();
}

}  // namespace test_support
