// The reported input source.
#include "platform/input_activity.h"

#include <utility>

namespace platform {

void ReportedInputActivity::AddInputListener(const void* owner, std::function<void()> on_input) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keyed by owner, so a second call with the same owner replaces its listener.
  listeners_[owner] = std::move(on_input);
}

void ReportedInputActivity::RemoveInputListener(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(owner);
}

bool ReportedInputActivity::ForeignFullScreen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return full_screen_;
}

void ReportedInputActivity::ReportInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Listeners run while mutex_ is held, so a listener must not call back into this object: the
  // non-recursive mutex would block it.
  for (const auto& [owner, listener] : listeners_) listener();  // listeners only post
}

void ReportedInputActivity::SetForeignFullScreen(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  full_screen_ = on;
}

ReportedInputActivity& ProcessInputActivity() {
  // Built on the first call, exactly once even when threads race, and shared by the whole process.
  static ReportedInputActivity source;
  return source;
}

}  // namespace platform
