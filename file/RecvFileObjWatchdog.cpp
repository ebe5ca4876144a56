// The watchdog of an online receive: armed while data is due, it fails the receive when
// none came within its time.
#include "file/RecvFileObj.h"

#include <chrono>

#include "talk_base/base/logging.h"

void RecvFileObj::ArmWatchdog() {
  bool was_armed = false;
  {
    std::scoped_lock guard(watchdog_mutex_);
    was_armed = watchdog_armed_;
    watchdog_armed_ = true;
    watchdog_deadline_ms_ = clock().NowMs() + watchdog_ms_;
  }
  // An armed watchdog looks at its deadline on its own; only a newly armed one is woken,
  // so a stream of data does not wake it once per message.
  if (!was_armed) watchdog_changed_.notify_all();
}

void RecvFileObj::DisarmWatchdog() {
  std::scoped_lock guard(watchdog_mutex_);
  watchdog_armed_ = false;
}

void RecvFileObj::Watchdog() {
  std::unique_lock lock(watchdog_mutex_);
  for (;;) {
    if (watchdog_ended_) return;
    if (watchdog_armed_ && static_cast<std::int32_t>(clock().NowMs() - watchdog_deadline_ms_) >= 0) break;
    watchdog_changed_.wait_for(lock, std::chrono::milliseconds(watchdog_armed_ ? 20 : 200));
  }
  lock.unlock();
  if (status() == kStatusFailed) return;
  LOG(LS_ERROR) << "file: no data come in 20s, guid is " << guid();
  FailWith(kNoticeNetworkError, true);
}

void RecvFileObj::OnFolderBytesArrived() { DisarmWatchdog(); }
