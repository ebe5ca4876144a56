// Shared pieces of the service tests: a recorder for connection errors and a waiting
// helper, so tests wait for events with a deadline instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "tests/support/Recorder.h"

namespace service_test {

inline constexpr std::chrono::milliseconds kDeadline{5000};

// The signed-in user (FakeServiceHost's own id) and three other users.
inline constexpr std::uint64_t kMe = 10001;
inline constexpr std::uint64_t kAnn = 20001, kBob = 20002, kCid = 20003;

// Polls a condition until it holds or the deadline passes; for state that other threads
// change without telling us (a counter bumped on a receive thread).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDeadline);

class ErrorRecorder : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  ~ErrorRecorder() override { DisconnectAll(); }  // before the members: other threads emit to us
  void OnError(int server, int code);
  // Waits until at least `count` errors were recorded.
  bool WaitForErrors(std::size_t count, std::chrono::milliseconds deadline = kDeadline);
  std::vector<std::pair<int, int>> Errors();

 private:
  test_support::RecordList<std::pair<int, int>> errors_;
};

}  // namespace service_test
