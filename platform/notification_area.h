// The notification area as a model: icons added, changed and removed per window and id,
// each with its image and tool tip. Nothing is drawn. Mouse reports on an icon, the
// cursor position and a restart of the area (which drops every icon and tells the windows
// that had one, by the registered message "TaskbarCreated") are handed in from outside:
// by a desktop bridge, or by tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Status.h"
#include "platform/window_message.h"

namespace platform {

// An icon image loaded from a file; 0 is no icon. Ids are never reused.
enum class IconId : std::uint64_t {};
inline constexpr IconId kNoIcon{0};

// Loads a Windows icon file (.ico) or a PNG image; kErrorFileNotFound for a missing file,
// kErrorInvalidParameter for anything else.
Result<IconId> LoadIconFile(const std::string& path);
bool DestroyIcon(IconId icon);  // false for an icon that is not loaded
bool IsIconLoaded(IconId icon);

inline constexpr std::uint32_t kNotifyMessage = 1;  // callback_message is valid
inline constexpr std::uint32_t kNotifyIcon = 2;     // icon is valid
inline constexpr std::uint32_t kNotifyTip = 4;      // tip is valid

struct NotifyIconRecord {
  WindowId window = kNoWindow;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callback_message = 0;
  IconId icon = kNoIcon;
  std::u16string tip;  // at most 127 units are kept
};

enum class NotifyAction { Add, Modify, Delete };

// Any thread. Add fails for an icon already shown or a window that is gone; Modify and
// Delete fail for an icon not shown (after a restart of the area, for one).
bool ShellNotifyIcon(NotifyAction action, const NotifyIconRecord& record);

// What the area shows for the window and id.
std::optional<NotifyIconRecord> ShownNotifyIcon(WindowId window, std::uint32_t id);
// A mouse report on the icon: its callback message is posted to its window with the id
// as first and the mouse code as second parameter. False when no such icon is shown.
bool ReportNotifyIconMouse(WindowId window, std::uint32_t id, std::uint32_t mouse_code);
// Drops every icon, then posts "TaskbarCreated" to every live window that ever added one.
void RestartNotificationArea();

struct CursorPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// The cursor's screen position, as last told by SetCursorPosition; (0, 0) at first.
CursorPoint CursorPosition();
void SetCursorPosition(CursorPoint point);

}  // namespace platform
