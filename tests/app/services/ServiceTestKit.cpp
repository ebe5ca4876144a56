/*
 * Implements the shared waiting helper, which polls at the support library's step until a
 * deadline, and the error recorder, which stores each (server, code) error in a RecordList.
 */
#include "tests/app/services/ServiceTestKit.h"

#include "tests/support/WaitUntil.h"

namespace service_test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  return test_support::WaitUntil(condition, test_support::PollStep(), deadline);
}

void ErrorRecorder::OnError(int server, int code) { errors_.Add({server, code}); }

bool ErrorRecorder::WaitForErrors(std::size_t count, std::chrono::milliseconds deadline) {
  return errors_.WaitCount(count, deadline);
}

std::vector<std::pair<int, int>> ErrorRecorder::Errors() { return errors_.Items(); }

}  // namespace service_test
