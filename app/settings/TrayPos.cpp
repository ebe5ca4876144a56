#include "app/settings/TrayPos.h"

#include <chrono>

#include "platform/message_window.h"

CTrayPos::CTrayPos(int poll_interval_ms) : poll_interval_ms_(poll_interval_ms) {}

CTrayPos::~CTrayPos() { Stop(); }

void CTrayPos::Stop() {
  {
    std::scoped_lock guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // No move starts it once stopping_ is set: joinable only when one did before.
  if (thread_.joinable()) thread_.join();
}

void CTrayPos::OnMouseMove() {
  bool hover = false;
  {
    std::scoped_lock guard(lock_);
    last_ = platform::CursorPosition();
    hover = !inside_;
    inside_ = true;
    // Nothing is polled before the icon first sees the cursor: the poll starts then.
    if (!stopping_ && !thread_.joinable()) thread_ = std::thread([this] { PollThread(); });
  }
  if (hover) OnHover();
}

void CTrayPos::PollThread() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (wake_.wait_for(guard, std::chrono::milliseconds(poll_interval_ms_), [this] { return stopping_; })) break;
    if (!inside_) continue;
    const platform::CursorPoint now = platform::CursorPosition();
    if (now.x == last_.x && now.y == last_.y) continue;
    inside_ = false;
    guard.unlock();  // the leave posts; nothing of ours is held meanwhile
    OnLeave();
    guard.lock();
  }
}

void CMsgTrayPos::Arm(platform::WindowId target, std::uintptr_t first, std::uint32_t message) {
  std::scoped_lock guard(target_lock_);
  target_ = target;
  first_ = first;
  message_ = message;
}

void CMsgTrayPos::Post(std::intptr_t code) {
  std::scoped_lock guard(target_lock_);
  if (target_ == platform::kNoWindow || !platform::IsWindow(target_)) return;
  platform::PostWindowMessage(target_, message_, first_, code);
}
