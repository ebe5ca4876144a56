// The user service's presence reaction: busy while a full-screen program runs, away
// while the user is idle, and the earlier status again when the user is back.
#pragma once

#include <memory>
#include <mutex>

#include "app/services/UserService.h"

class PresenceMonitor;

// Its slots run on the monitor's thread.
class UserService::Private : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  Private(UserService* owner, ServiceHost* host);
  ~Private() override;
  Private(const Private&) = delete;
  Private& operator=(const Private&) = delete;

  void OnFullScreen();
  void OnAway();
  void OnBack();

 private:
  UserService* owner_;  // owns this part
  ServiceHost* host_;   // borrowed
  std::mutex mutex_;    // the two fields below; never held while calling the owner
  int saved_status_ = 3;
  bool changed_ = false;  // a change made here is in force
  std::unique_ptr<PresenceMonitor> monitor_;
};
