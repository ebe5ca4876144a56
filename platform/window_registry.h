// Finding another program's published window by class and title, and asking it to
// close or be destroyed. Only programs of this user take part: the registry lives in
// the per-user runtime dir, and both ends check the other's uid on every connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Status.h"
#include "platform/window_message.h"

namespace platform {

struct FoundWindow {
  int pid = 0;                 // the owning process (ours too: lookups include it)
  WindowId window = kNoWindow;  // valid in that process only
  std::string class_name;
  std::string title;
  std::string socket_path;     // the window's registry entry
};

// The first published window with this class and title (as they are now; a title set
// since creation is the one matched). An absent argument matches any. Entries left by
// programs that died are removed on the way; a program is judged dead by the lock its
// entry's owner file no longer holds, never by a refused connection.
std::optional<FoundWindow> FindTopLevelWindow(std::optional<std::string_view> class_name,
                                              std::optional<std::string_view> title);

// Removes the entries (window-<pid>-*.sock) that programs which died left in the runtime
// folder; a client calls it as it starts. Entries of live programs stay.
void SweepDeadWindowEntries();

inline constexpr int kDefaultRemoteWaitMs = 10000;

// Delivers kWindowClosing to the window's procedure (whose default destroys it) and
// returns the procedure's result. Fails with kErrorInvalidWindowHandle when the window
// is gone, kErrorTimeout when its program does not answer in time.
Result<std::intptr_t> RequestWindowClose(const FoundWindow& found, int timeout_ms = kDefaultRemoteWaitMs);
// Destroys the window on its own thread (its procedure gets kWindowDestroyed); 1 done.
Result<std::intptr_t> RequestWindowDestroy(const FoundWindow& found, int timeout_ms = kDefaultRemoteWaitMs);

}  // namespace platform
