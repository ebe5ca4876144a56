// The idle monitor's messages: full-screen scans, the idle time-out and input seen.
#include "app/main_object/UserStateMonitor.h"

#include <algorithm>
#include <utility>

#include "platform/input_activity.h"
#include "talk_base/base/logging.h"

UserStateMonitor::UserStateMonitor(platform::InputActivitySource* source, UserStateMonitorOptions options)
    : source_(source), options_(std::move(options)) {}

UserStateMonitor::~UserStateMonitor() {
  source_->RemoveInputListener(this);  // waits for a report under way
  Thread::Stop();
}

void UserStateMonitor::Start() {
  // A second call returns at once, so the scan and the idle time-out are never queued twice.
  if (started()) return;
  ArmIdleTimeout();
  PostDelayed(options_.scan_interval_ms, this, kScan);
  source_->AddInputListener(this, [this] { Post(this, kInputSeen); });
  Thread::Start();
}

std::int32_t UserStateMonitor::IdleIntervalMs() const {
  // With no setting the interval is 300000 ms. The clamp then bounds it; with the default bounds a
  // setting of 0 becomes 60000.
  const std::int32_t set = options_.idle_interval_ms ? options_.idle_interval_ms() : 300000;
  return std::clamp(set, options_.min_idle_ms, options_.max_idle_ms);
}

void UserStateMonitor::ArmIdleTimeout() { PostDelayed(IdleIntervalMs(), this, kIdleTimeout); }

void UserStateMonitor::OnMessage(talk_base::Message* msg) {
  switch (msg->id) {
    case kScan:
      full_screen_ = source_->ForeignFullScreen();
      // was_full_screen_ keeps what the last scan saw, so back is signalled once when the
      // full-screen program goes, not on every quiet scan.
      if (full_screen_) {
        LOG(LS_VERBOSE) << "fullscreen hwnd=foreign";
        was_full_screen_ = true;
        SignalFullScreen();
      } else if (was_full_screen_) {
        was_full_screen_ = false;
        SignalBack();
      }
      PostDelayed(options_.scan_interval_ms, this, kScan);
      break;
    case kIdleTimeout:
      idle_ = true;
      // idle_ is still set and the time-out rearmed while full-screen, so away is retried each
      // interval.
      if (!full_screen_) SignalAway();
      ArmIdleTimeout();
      break;
    case kInputSeen:
      idle_ = false;
      if (!full_screen_) SignalBack();
      // Clearing the pending time-out makes input restart the idle interval instead of leaving an
      // older time-out to fire.
      Clear(this, kIdleTimeout);
      ArmIdleTimeout();
      break;
    default:
      break;
  }
}
