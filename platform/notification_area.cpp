/*
 * Keeps an in-process notification area in one Area behind one mutex: loaded icon ids, shown icons
 * keyed by window and icon id, and a stored cursor point. ShellNotifyIcon adds, changes and
 * deletes shown icons, and ReportNotifyIconMouse turns a mouse report into a post of the icon's
 * callback message. RestartNotificationArea drops every shown icon and posts the registered
 * TaskbarCreated message to each window that ever added one, so each can add its icons again.
 */
#include "platform/notification_area.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/error_numbers.h"
#include "platform/message_window.h"
#include "platform/registered_messages.h"

namespace platform {
namespace {

// Longer tips are cut, so a 200-unit tip keeps its first 127.
constexpr std::size_t kMaxTipUnits = 127;

struct Area {
  std::mutex lock;
  std::map<std::pair<std::uint64_t, std::uint32_t>, NotifyIconRecord> shown;  // under lock
  // Every window that ever added an icon; Delete does not remove it, so a restart still tells it.
  std::set<std::uint64_t> told_windows;                                          // under lock
  std::set<std::uint64_t> icons;                                                 // under lock
  std::uint64_t next_icon = 1;                                                   // under lock
  CursorPoint cursor;                                                            // under lock
};

Area& TheArea() {
  static Area* area = new Area;  // never destroyed: windows may report to it until the end
  return *area;
}

std::pair<std::uint64_t, std::uint32_t> KeyOf(WindowId window, std::uint32_t id) {
  return {static_cast<std::uint64_t>(window), id};
}

// Copies the fields the flags say are valid; the rest keep what the icon had.
void Apply(const NotifyIconRecord& from, NotifyIconRecord* to) {
  // Flags accumulate: a field once marked valid stays marked after later updates that omit it.
  to->flags |= from.flags;
  if (from.flags & kNotifyMessage) to->callback_message = from.callback_message;
  if (from.flags & kNotifyIcon) to->icon = from.icon;
  if (from.flags & kNotifyTip) to->tip = from.tip.substr(0, std::min(from.tip.size(), kMaxTipUnits));
}

bool LooksLikeIcon(const std::string& head) {
  static const char kIco[] = {0, 0, 1, 0};
  static const char kPng[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  // Only the head is checked: the four-byte prefix must be followed by a nonzero byte 4 or 5, and
  // the other prefix must match all eight bytes.
  if (head.size() >= 6 && head.compare(0, 4, std::string(kIco, 4)) == 0) return head[4] != 0 || head[5] != 0;
  return head.size() >= 8 && head.compare(0, 8, std::string(kPng, 8)) == 0;
}

}  // namespace

Result<IconId> LoadIconFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error(kErrorFileNotFound, "icon file not found");
  std::string head(8, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than eight bytes leaves a shorter head, and one of five bytes fails both
  // checks.
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (!LooksLikeIcon(head)) return Status::Error(kErrorInvalidParameter, "not an icon file");
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  // Only an id is kept, not the image, and ids start at 1 and grow.
  const std::uint64_t id = area.next_icon++;
  area.icons.insert(id);
  return IconId{id};
}

bool DestroyIcon(IconId icon) {
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  return area.icons.erase(static_cast<std::uint64_t>(icon)) != 0;
}

bool IsIconLoaded(IconId icon) {
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  return area.icons.count(static_cast<std::uint64_t>(icon)) != 0;
}

bool ShellNotifyIcon(NotifyAction action, const NotifyIconRecord& record) {
  // The window check runs before the area lock is taken, and only Add requires a live window.
  if (action == NotifyAction::Add && !IsWindow(record.window)) return false;
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  const auto key = KeyOf(record.window, record.id);
  auto it = area.shown.find(key);
  switch (action) {
    case NotifyAction::Add: {
      if (it != area.shown.end()) return false;
      NotifyIconRecord shown;
      shown.window = record.window;
      shown.id = record.id;
      // A new icon starts from an empty record with only its key filled, then takes the valid
      // fields.
      Apply(record, &shown);
      area.shown.emplace(key, std::move(shown));
      area.told_windows.insert(static_cast<std::uint64_t>(record.window));
      return true;
    }
    case NotifyAction::Modify:
      if (it == area.shown.end()) return false;
      Apply(record, &it->second);
      return true;
    case NotifyAction::Delete:
      if (it == area.shown.end()) return false;
      area.shown.erase(it);
      return true;
  }
  return false;
}

std::optional<NotifyIconRecord> ShownNotifyIcon(WindowId window, std::uint32_t id) {
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  auto it = area.shown.find(KeyOf(window, id));
  if (it == area.shown.end()) return std::nullopt;
  return it->second;
}

bool ReportNotifyIconMouse(WindowId window, std::uint32_t id, std::uint32_t mouse_code) {
  std::uint32_t message = 0;
  {
    Area& area = TheArea();
    std::scoped_lock guard(area.lock);
    auto it = area.shown.find(KeyOf(window, id));
    if (it == area.shown.end() || (it->second.flags & kNotifyMessage) == 0) return false;
    message = it->second.callback_message;
  }
  // Posted after the area lock is released, with the icon id as first and the mouse code as
  // second; this also returns false when the window is gone.
  return PostWindowMessage(window, message, id, static_cast<std::intptr_t>(mouse_code));
}

void RestartNotificationArea() {
  std::set<std::uint64_t> windows;
  {
    Area& area = TheArea();
    std::scoped_lock guard(area.lock);
    area.shown.clear();
    // The window set is copied so the posts below run without the area lock, and posts to windows
    // that are gone just fail.
    windows = area.told_windows;
  }
  const std::uint32_t created = RegisterMessageId("TaskbarCreated");
  for (std::uint64_t window : windows) PostWindowMessage(WindowId{window}, created);
}

CursorPoint CursorPosition() {
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  return area.cursor;
}

void SetCursorPosition(CursorPoint point) {
  Area& area = TheArea();
  std::scoped_lock guard(area.lock);
  area.cursor = point;
}

}  // namespace platform
