/*
 * Switches the own status automatically on presence monitor signals. OnFullScreen sets busy (4)
 * only from online (5), and OnAway sets the configured away status only when it is below the
 * current one. Each saves the earlier status and sets changed_, so only one automatic change is in
 * force at a time. OnBack clears changed_ and restores the saved status. All status changes go
 * through UserOnlineStatusChange after mutex_ is released.
 */
#include "app/services/UserServicePrivate.h"

#include "app/services/PresenceMonitor.h"
#include "app/services/ServiceHost.h"

namespace {
constexpr int kBusyStatus = 4;
constexpr int kOnlineStatus = 5;
}  // namespace

UserService::Private::Private(UserService* owner, ServiceHost* host) : owner_(owner), host_(host) {
  monitor_ = host_->CreatePresenceMonitor();
  // Without a monitor no slot is connected, so the status never switches. The slots are connected
  // before Start so no early signal is lost.
  if (!monitor_) return;
  monitor_->SignalFullScreen.Connect(this, &Private::OnFullScreen);
  monitor_->SignalAway.Connect(this, &Private::OnAway);
  monitor_->SignalBack.Connect(this, &Private::OnBack);
  monitor_->Start();
}

UserService::Private::~Private() {
  if (!monitor_) return;
  // Disconnecting waits for an emission under way, so no slot runs once this returns.
  monitor_->SignalFullScreen.Disconnect(this);
  monitor_->SignalAway.Disconnect(this);
  monitor_->SignalBack.Disconnect(this);
  monitor_.reset();
}

void UserService::Private::OnFullScreen() {
  if (!host_->IsLoggedIn() || !host_->GetPresenceSettings().full_screen_switch) return;
  const int own = owner_->OwnStatus();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (changed_ || own != kOnlineStatus) return;
    saved_status_ = own;
    changed_ = true;
  }
  owner_->UserOnlineStatusChange(kBusyStatus, 0);
}

void UserService::Private::OnAway() {
  if (!host_->IsLoggedIn()) return;
  const PresenceSettings settings = host_->GetPresenceSettings();
  if (!settings.away_switch) return;
  const int own = owner_->OwnStatus();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lower numbers win. For example, with own status 5 and away status 3 the status switches, but
    // with own status 3 it does not.
    if (changed_ || settings.away_status >= own) return;
    saved_status_ = own;
    changed_ = true;
  }
  owner_->UserOnlineStatusChange(settings.away_status, 0);
}

void UserService::Private::OnBack() {
  int restore = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!changed_) return;
    changed_ = false;
    // A status the user raised above the saved one in the meantime is kept.
    if (owner_->OwnStatus() < saved_status_) restore = saved_status_;
  }
  if (restore != 0) owner_->UserOnlineStatusChange(restore, 0);
}
