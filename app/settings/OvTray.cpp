// The tray icon's process-wide state and its window procedure.
#include "app/settings/OvTray.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/settings/TrayPos.h"
#include "platform/registered_messages.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"

namespace {

// These flags mark the callback message, the icon and the tip as valid in every add and modify.
constexpr std::uint32_t kNotifyAll = platform::kNotifyMessage | platform::kNotifyIcon | platform::kNotifyTip;
constexpr std::uintptr_t kMouseMove = 0x200;

struct TrayListenerRecord {
  TrayCallback callback;
  void* context;
  int reference;
  std::string name;
};

// UI thread only, apart from the tracker, which is thread-safe itself.
struct TrayState {
  platform::WindowId window = platform::kNoWindow;  // the window given to Create, while created
  std::uint32_t taskbar_created = 0;
  // tip and icon keep the last values set, so Readd can restore them after the record has been
  // cleared.
  std::u16string tip;
  platform::IconId icon = platform::kNoIcon;
  platform::NotifyIconRecord record;
  std::vector<TrayListenerRecord> listeners;
  int poll_interval_ms = 350;
  std::unique_ptr<CMsgTrayPos> tracker;
};

TrayState& State() {
  static auto* state = new TrayState;  // never destroyed: Shutdown ends the tracker's thread
  return *state;
}

// The tracker is made on first use with the poll interval current at that moment, which is how
// ResetForTesting chooses the interval of the next one.
CMsgTrayPos& Tracker() {
  TrayState& s = State();
  if (s.tracker == nullptr) s.tracker = std::make_unique<CMsgTrayPos>(s.poll_interval_ms);
  return *s.tracker;
}

// When the modify fails, the icon is added again from the stored tip and icon, but the result
// reports the modify alone, so 0 comes back even when the re-add works.
int ModifyOrReadd() {
  const bool modified = platform::ShellNotifyIcon(platform::NotifyAction::Modify, State().record);
  if (!modified) OvTray::Readd();
  return modified ? 1 : 0;
}

}  // namespace

OvTray::OvTray() {
  State().record = platform::NotifyIconRecord();
  State().window = platform::kNoWindow;
}

int OvTray::Create(platform::WindowId window) {
  TrayState& s = State();
  s.window = window;  // TrayWndProc serves this window from now on, once, whatever came before
  // Registered on every Create; when this message arrives, TrayWndProc adds the icon again.
  s.taskbar_created = platform::RegisterMessageId("TaskbarCreated");
  LOG(LS_ERROR) << "@@@@@@@@@@@@@CreateOvTray@@@@@@@@@@@@@";
  s.record.window = window;
  s.record.id = kTrayIconId;
  s.record.callback_message = kTrayCallbackMessage;
  s.record.flags = kNotifyAll;
  platform::ShellNotifyIcon(platform::NotifyAction::Add, s.record);
  // Hover and leave are posted to this window as the callback message, so TrayWndProc receives
  // them like the icon's own events, with the tracker's codes as the second value.
  Tracker().Arm(window, 1, kTrayCallbackMessage);
  return 1;
}

int OvTray::Destroy() {
  LOG(LS_ERROR) << "@@@@@@@@@@@@@DestroyOvTray@@@@@@@@@@@@@";
  return platform::ShellNotifyIcon(platform::NotifyAction::Delete, State().record) ? 1 : 0;
}

int OvTray::SetTip(const std::string& text) {
  TrayState& s = State();
  std::u16string tip = talk_base::Utf8ToUtf16(text);
  // The tip is cut to 127 UTF-16 units, so a 200-unit text keeps its first 127.
  if (tip.size() > kTrayTipUnits) tip.resize(kTrayTipUnits);
  s.tip = tip;
  s.record.tip = std::move(tip);
  return ModifyOrReadd();
}

int OvTray::SetIconFile(const std::string& path) {
  platform::IconId icon = platform::kNoIcon;
  if (!path.empty()) {
    platform::Result<platform::IconId> loaded = platform::LoadIconFile(path);
    if (loaded.ok()) icon = loaded.value();
  }
  return SetIconHandle(icon);
}

int OvTray::SetIconHandle(platform::IconId icon) {
  TrayState& s = State();
  // The old icon is destroyed unless it is set again; an empty path or a failed load sets no icon,
  // and that still destroys the old one.
  if (s.record.icon != platform::kNoIcon && s.record.icon != icon) platform::DestroyIcon(s.record.icon);
  s.record.icon = icon;
  s.icon = icon;
  return ModifyOrReadd();
}

int OvTray::Readd() {
  TrayState& s = State();
  s.record.window = s.window;
  s.record.id = kTrayIconId;
  s.record.flags = kNotifyAll;
  s.record.callback_message = kTrayCallbackMessage;
  s.record.icon = s.icon;
  s.record.tip = s.tip;
  return platform::ShellNotifyIcon(platform::NotifyAction::Add, s.record) ? 1 : 0;
}

// Always 0; the same listener added twice is called twice for each event.
int OvTray::AddListener(void* context, int reference, TrayCallback callback, std::string name) {
  State().listeners.push_back({callback, context, reference, std::move(name)});
  return 0;
}

void OvTray::FireEvent(const TrayEvent& event) {
  // A listener may attach more while we go: walk a copy.
  const std::vector<TrayListenerRecord> listeners = State().listeners;
  for (const TrayListenerRecord& r : listeners) {
    if (r.name == event.name && r.callback != nullptr) r.callback(r.context, r.reference, &event);
  }
}

std::intptr_t OvTray::TrayWndProc(const platform::WindowMessage& msg,
                                  const std::function<std::intptr_t(const platform::WindowMessage&)>& previous) {
  TrayState& s = State();
  // Only the window given to Create is handled; messages for any other window just pass through.
  if (s.window != platform::kNoWindow && msg.window == s.window) {
    if (msg.id == kTrayCallbackMessage) {
      const char* name = nullptr;
      switch (msg.second) {
        // A move gives no script event: it feeds the tracker, which may post a hover back to this
        // window.
        case kMouseMove: Tracker().OnMouseMove(); break;
        case 0x202: name = "OnLButtonUp"; break;
        case 0x203: name = "OnLButtonDBClick"; break;
        case 0x205: name = "OnRButtonUp"; break;
        case CMsgTrayPos::kMouseHover: name = "OnMouseHover"; break;
        case CMsgTrayPos::kMouseLeave: name = "OnMouseLeave"; break;
        default: break;
      }
      if (name != nullptr) {
        // The position is read when the message is handled, not taken from the message.
        const platform::CursorPoint at = platform::CursorPosition();
        FireEvent({name, at.x, at.y});
      }
    } else if (s.taskbar_created != 0 && msg.id == s.taskbar_created) {
      Readd();
    }
  }
  // Every message, handled or not, goes on to previous; without a previous procedure the result is
  // 0.
  return previous ? previous(msg) : 0;
}

// Only builds the tracker; its polling thread starts at the icon's first mouse move.
void OvTray::StartTracker() { Tracker(); }

void OvTray::Shutdown() {
  TrayState& s = State();
  // The tracker object stays but is stopped for good, so later moves start no new thread.
  if (s.tracker != nullptr) s.tracker->Stop();
}

void OvTray::ResetForTesting(int poll_interval_ms) {
  TrayState& s = State();
  s.tracker.reset();  // stops and joins its thread
  // Replaces the whole state, listeners included, so the next Tracker call builds a new tracker
  // with the given interval.
  s = TrayState();
  s.poll_interval_ms = poll_interval_ms;
}
