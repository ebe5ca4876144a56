#include "file/TransferReaper.h"

#include <system_error>
#include <utility>

#include "talk_base/base/logging.h"

TransferReaper::Presence::Presence(std::shared_ptr<TransferReaper> reaper) : reaper_(std::move(reaper)) {
  if (reaper_ == nullptr) return;
  std::scoped_lock guard(reaper_->mutex_);
  ++reaper_->live_;
}

TransferReaper::Presence::~Presence() {
  if (reaper_ == nullptr) return;
  {
    std::scoped_lock guard(reaper_->mutex_);
    --reaper_->live_;
  }
  reaper_->changed_.notify_all();
}

void TransferReaper::Adopt(std::thread thread) {
  std::thread detached_joiner;
  {
    std::scoped_lock guard(mutex_);
    if (!joiner_.joinable()) {
      try {
        joiner_ = std::thread([self = shared_from_this()] { self->JoinLoop(); });
      } catch (const std::system_error& e) {
        LOG(LS_ERROR) << "file: create thread fail: " << e.what();
        thread.detach();  // it ends on its own, unwaited for
        return;
      }
      // A straggler after the manager's end: nobody is left to join the joiner.
      if (closed_) detached_joiner = std::move(joiner_);
    }
    adopted_.push_back(std::move(thread));
  }
  changed_.notify_all();
  if (detached_joiner.joinable()) detached_joiner.detach();
}

bool TransferReaper::Idle() {
  std::scoped_lock guard(mutex_);
  return IdleLocked();
}

std::size_t TransferReaper::live() {
  std::scoped_lock guard(mutex_);
  return live_;
}

void TransferReaper::Close() {
  std::thread joiner;
  bool idle = false;
  {
    std::scoped_lock guard(mutex_);
    closed_ = true;
    joiner = std::move(joiner_);
    idle = IdleLocked();
  }
  changed_.notify_all();
  if (!joiner.joinable()) return;
  // Idle, it ends at once; else it still has threads to join after the manager is gone.
  if (idle) {
    joiner.join();
  } else {
    joiner.detach();
  }
}

void TransferReaper::JoinLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A transfer adopts its thread before its presence goes: once none is left after
    // Close, no thread can come any more.
    changed_.wait(lock, [this] { return !adopted_.empty() || (closed_ && live_ == 0); });
    if (adopted_.empty()) return;
    std::thread next = std::move(adopted_.front());
    adopted_.pop_front();
    joining_ = true;
    lock.unlock();
    next.join();
    lock.lock();
    joining_ = false;
    changed_.notify_all();
  }
}
