// The reported input source.
#include "platform/input_activity.h"

#include <utility>

namespace platform {

void ReportedInputActivity::SetInputListener(std::function<void()> on_input) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(on_input);
}

bool ReportedInputActivity::ForeignFullScreen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return full_screen_;
}

void ReportedInputActivity::ReportInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (listener_) listener_();  // a listener only posts, so holding the lock costs nothing
}

void ReportedInputActivity::SetForeignFullScreen(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  full_screen_ = on;
}

ReportedInputActivity& ProcessInputActivity() {
  static ReportedInputActivity source;
  return source;
}

}  // namespace platform
