#include "tests/app/services/ServiceTestKit.h"

#include "tests/support/WaitUntil.h"

namespace service_test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  return test_support::WaitUntil(condition, test_support::PollStep(), deadline);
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
