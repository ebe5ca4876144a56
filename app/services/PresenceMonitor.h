// The shell's presence monitor as the user service sees it: a thread that reports a
// full-screen program, the user going idle and the user coming back.
#pragma once

#include "talk_base/base/sigslot.h"

class PresenceMonitor {
 public:
  virtual ~PresenceMonitor() = default;  // stops the monitor's thread
  // Emitted on the monitor's own thread.
  sigslot::signal0<sigslot::multi_threaded_local> SignalFullScreen;
  sigslot::signal0<sigslot::multi_threaded_local> SignalAway;
  sigslot::signal0<sigslot::multi_threaded_local> SignalBack;
  virtual void Start() = 0;
};
