// Hover and leave for the tray icon, which the notification area does not report: the
// first mouse move over the icon is a hover, and a poll that finds the cursor away from
// where the icon last saw it is a leave.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/notification_area.h"
#include "platform/window_message.h"

// Polls on a thread of its own from the first OnMouseMove until Stop; OnMouseMove comes
// from the UI thread. Derived classes call Stop in their destructors, before their own part goes.
class CTrayPos {
 public:
  explicit CTrayPos(int poll_interval_ms = 350);
  virtual ~CTrayPos();
  CTrayPos(const CTrayPos&) = delete;
  CTrayPos& operator=(const CTrayPos&) = delete;

  void OnMouseMove();
  // Ends the polling thread; waits for it. A second call does nothing.
  void Stop();

 protected:
  virtual void OnHover() = 0;
  virtual void OnLeave() = 0;

 private:
  void PollThread();

  const int poll_interval_ms_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;             // under lock_
  bool inside_ = false;               // under lock_: from a hover until the next leave
  platform::CursorPoint last_;        // under lock_: the cursor at the icon's last report
  std::thread thread_;  // under lock_ until stopping_: made by the first mouse move
};

// Posts the hover and leave to a window as the icon's callback message would come.
class CMsgTrayPos : public CTrayPos {
 public:
  static constexpr std::intptr_t kMouseHover = 0x2A1;
  static constexpr std::intptr_t kMouseLeave = 0x2A3;

  explicit CMsgTrayPos(int poll_interval_ms = 350) : CTrayPos(poll_interval_ms) {}
  ~CMsgTrayPos() override { Stop(); }

  void Arm(platform::WindowId target, std::uintptr_t first, std::uint32_t message);

 protected:
  void OnHover() override { Post(kMouseHover); }
  void OnLeave() override { Post(kMouseLeave); }

 private:
  void Post(std::intptr_t code);

  std::mutex target_lock_;
  platform::WindowId target_ = platform::kNoWindow;  // under target_lock_
  std::uintptr_t first_ = 0;                          // under target_lock_
  std::uint32_t message_ = 0;                         // under target_lock_
};
