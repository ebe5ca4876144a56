// The client's icon in the notification area: its image and tool tip, the five mouse
// events on it for the scripts (left button up, left double-click, right button up, hover
// and leave), and its return after the notification area restarts. There is one icon per
// process; an OvTray object is a handle on it. UI thread only, except the hover tracker's
// own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/notification_area.h"
#include "platform/window_message.h"

inline constexpr std::uint32_t kTrayIconId = 103;
inline constexpr std::uint32_t kTrayCallbackMessage = 1147;
inline constexpr std::size_t kTrayTipUnits = 127;  // without the terminating zero

struct TrayEvent {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

using TrayCallback = void (*)(void* context, int reference, const TrayEvent* event);

class OvTray {
 public:
  // Clears the notification record and the stored window; the tip, the icon and the
  // listeners stay.
  OvTray();

  // Puts the tray in front of the window's procedure, adds the icon and arms the hover
  // tracker. Always 1.
  int Create(platform::WindowId window);
  int Destroy();
  int SetTip(const std::string& text);
  int SetIconFile(const std::string& path);
  int SetIconHandle(platform::IconId icon);  // the tray owns the icon from now on
  static int Readd();
  int AddListener(void* context, int reference, TrayCallback callback, std::string name);
  static void FireEvent(const TrayEvent& event);

  // The window procedure of the window given to Create: the tray takes its messages
  // there, then every message goes on to `previous`, whose result it gives.
  static std::intptr_t TrayWndProc(const platform::WindowMessage& msg,
                                   const std::function<std::intptr_t(const platform::WindowMessage&)>& previous);

  // Starts the hover tracker (at program start); Shutdown stops it (at exit, on the UI
  // thread). Tests reset the whole process-wide state with a poll interval of their own.
  static void StartTracker();
  static void Shutdown();
  static void ResetForTesting(int poll_interval_ms);
};
