// Watches the user's presence for the user service's automatic status changes: away
// after the idle interval without input, back when input returns, and full-screen while
// another program covers the screen (away and back are then not reported).
#pragma once

#include <cstdint>
#include <functional>

#include "app/services/PresenceMonitor.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"

namespace platform {
class InputActivitySource;
}

struct UserStateMonitorOptions {
  std::function<std::int32_t()> idle_interval_ms;  // read each time the time-out is armed
  int scan_interval_ms = 10000;                     // full-screen scans
  // Bounds of the idle interval: a 0 or a huge setting never spins or overflows.
  std::int32_t min_idle_ms = 60000;
  std::int32_t max_idle_ms = 24 * 60 * 60 * 1000;
};

// Made and started by the user service, destroyed with it on the thread that made it.
// Scans, time-outs and every signal run on the monitor's own thread; the input source
// only posts. Destruction lets go of the source first, so a late report posts nothing.
class UserStateMonitor : public PresenceMonitor, public talk_base::Thread, public talk_base::MessageHandler {
 public:
  enum MessageId : std::uint32_t { kScan = 1, kIdleTimeout = 2, kInputSeen = 3 };

  // source: borrowed, outliving the monitor.
  UserStateMonitor(platform::InputActivitySource* source, UserStateMonitorOptions options);
  ~UserStateMonitor() override;

  void Start() override;
  void OnMessage(talk_base::Message* msg) override;
  // The interval the next time-out is armed with.
  std::int32_t IdleIntervalMs() const;

 private:
  void ArmIdleTimeout();

  platform::InputActivitySource* source_;
  const UserStateMonitorOptions options_;
  // Monitor thread only.
  bool full_screen_ = false;
  bool idle_ = false;
  bool was_full_screen_ = false;
};
