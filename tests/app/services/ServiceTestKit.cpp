#include "tests/app/services/ServiceTestKit.h"

#include <thread>

namespace service_test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll step, not a wait for time
  }
  return true;
}

void ErrorRecorder::OnError(int server, int code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(server, code);
  }
  changed_.notify_all();
}

bool ErrorRecorder::WaitForErrors(std::size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return errors_.size() >= count; });
}

std::vector<std::pair<int, int>> ErrorRecorder::Errors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

}  // namespace service_test
