// The settings object's hidden window, the two global hot keys, starting with the
// session, and the web-app configuration hand-off.
#include "app/settings/XSettings.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "app/settings/Markup.h"
#include "app/shell/message_box.h"
#include "platform/autostart_entry.h"
#include "platform/debug_output.h"
#include "platform/error_numbers.h"
#include "platform/hot_keys.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/registered_messages.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/uiengine.h"

namespace {

// "xmlset 开机自启动设置成功!" and "xmlset 删除自启动设置成功!" in code page 936.
constexpr const char* kAutoStartOnLine = "xmlset \xBF\xAA\xBB\xFA\xD7\xD4\xC6\xF4\xB6\xAF\xC9\xE8\xD6\xC3\xB3\xC9\xB9\xA6!";
constexpr const char* kAutoStartOffLine = "xmlset \xC9\xBE\xB3\xFD\xD7\xD4\xC6\xF4\xB6\xAF\xC9\xE8\xD6\xC3\xB3\xC9\xB9\xA6!";

// Appends without letting the whole pass limit - 1 bytes, never splitting a character.
void AppendBounded(std::string* out, const std::string& text, std::size_t limit) {
  // room is what is left below limit - 1, or 0 when out is already at or past it; e.g. limit 100
  // with 95 bytes in out leaves room 4.
  std::size_t room = limit - 1 > out->size() ? limit - 1 - out->size() : 0;
  if (text.size() <= room) {
    *out += text;
    return;
  }
  while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
  out->append(text, 0, room);
}

// Last path component without its extension: "/opt/app/oim.bin" gives "oim". With no '/', npos + 1
// wraps to 0, so the whole text is used, and a name whose only dot comes first is kept whole.
std::string ProgramEntryName(const std::string& program) {
  std::string name = program.substr(program.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// The message ids come from registering names, so every process that registers the same name gets
// the same number; they also serve as the two hot-key ids for this window.
XSettings::XSettings(XSettingsOptions options) : options_(std::move(options)) {
  getmessage_id_ = static_cast<int>(platform::RegisterMessageId("getmessage"));
  screensnap_id_ = static_cast<int>(platform::RegisterMessageId("snapscreen"));
  auto window = platform::CreateMessageWindow(
      {"TSettings", "", [this](const platform::WindowMessage& msg) { return WindowProcedure(msg); }, false});
  if (window.ok()) {
    window_ = window.value();
  } else {
    // window_ then stays kNoWindow, and the destructor skips the destroy.
    LOG(LS_ERROR) << "xmlset cannot create the hot-key window: " << window.status().message();
  }
}

XSettings::~XSettings() {
  // The keys go with the window here, since the object may go long before the process.
  (void)platform::UnregisterHotKey(window_, getmessage_id_);
  (void)platform::UnregisterHotKey(window_, screensnap_id_);
  if (window_ != platform::kNoWindow && platform::IsWindow(window_)) {
    // Set before the destroy so WindowProcedure's destroyed branch does not post a quit to the
    // thread's loop.
    tearing_down_ = true;
    platform::DestroyWindow(window_);
  }
}

std::intptr_t XSettings::WindowProcedure(const platform::WindowMessage& msg) {
  if (msg.id == platform::kWindowDestroyed) {
    // Any destroy not started by the destructor ends the thread's message loop.
    if (!tearing_down_) platform::PostQuit(0);
    return 0;
  }
  if (msg.id == platform::kHotKeyMessage) {
    const char* name = nullptr;
    if (msg.first == static_cast<std::uintptr_t>(getmessage_id_)) name = "GETMESSAGE";
    if (msg.first == static_cast<std::uintptr_t>(screensnap_id_)) name = "SCREENSNAP";
    // Hot-key ids other than the two stored ones are ignored.
    if (name == nullptr) return 0;
    // Listeners get the key's name with a value of 1, the same event shape that status changes
    // use.
    const std::int32_t pressed = 1;
    NotifyConfigListeners(name, &pressed);
    return 0;
  }
  // User-range and registered-message ids go to OnWindowMessage; every other message gets the
  // default handling.
  const bool user_range = msg.id >= platform::kFirstUserMessage && msg.id < platform::kFirstAppMessage;
  const bool registered_range =
      msg.id >= platform::kFirstRegisteredMessage && msg.id <= platform::kLastRegisteredMessage;
  if (user_range || registered_range) return OnWindowMessage(msg);
  return platform::DefaultWindowProcedure(msg);
}

// The window is never published, so the pointer in the first parameter can only come
// from a sender inside this process.
std::intptr_t XSettings::OnWindowMessage(const platform::WindowMessage& msg) {
  // Only kWebAppConfigMessage with a non-null pointer is acted on; any other message in these
  // ranges still returns 1.
  if (msg.id != kWebAppConfigMessage || msg.first == 0) return 1;
  const char* config = reinterpret_cast<const char*>(msg.first);
  LRT_Env* env = LRT_GetEnv(nullptr);
  LRT_Runtime* runtime = LRT_GetRuntime(env, nullptr);
  lua_State* L = LRT_GetLuaState(runtime);
  // The stack top is saved and restored at the end, so a failed load or call leaves nothing behind
  // on the shared Lua stack.
  const int top = lua_gettop(L);
  const std::string module = options_.data_root + "xar/Orvane/layout/webapp/webapp.module.lua";
  LRT_Chunk* chunk = nullptr;
  // The module's setWebAppConfig is prepared and then called with the config text as its only
  // argument and no results.
  LRT_CreateChunkFromModule("", talk_base::Utf8ToUtf16(module).c_str(), "setWebAppConfig", &chunk);
  if (chunk == nullptr || LRT_PrepareChunk(runtime, chunk) != 0) {
    ShowMessageBox(LRT_GetLastError(L), "");
  } else {
    lua_pushstring(L, config);
    if (LRT_LuaCall(L, 1, 0, u"XSettings::OnWindowMessage") != 0) ShowMessageBox(LRT_GetLastError(L), "aaa");
  }
  // The chunk, runtime and environment are released on both paths, after the stack is reset.
  if (chunk != nullptr) LRT_ReleaseChunk(chunk);
  lua_settop(L, top);
  LRT_ReleaseRunTime(runtime);
  LRT_ReleaseEnv(env);
  return 1;
}

// Substring tests: "Ctrl+Alt+Z" sets control and alt, and "Alt" anywhere in the text, even in the
// key part, sets alt.
std::uint32_t XSettings::ParseModifiers(const std::string& text) {
  std::uint32_t modifiers = 0;
  if (text.find("Alt") != std::string::npos) modifiers |= platform::kModAlt;
  if (text.find("Ctrl") != std::string::npos) modifiers |= platform::kModControl;
  if (text.find("Shift") != std::string::npos) modifiers |= platform::kModShift;
  if (text.find("Win") != std::string::npos) modifiers |= platform::kModWin;
  return modifiers;
}

std::uint32_t XSettings::ParseKey(const std::string& text) {
  const std::size_t plus = text.rfind('+');
  // The key is what follows the last '+', so text with no '+' or starting with one gives 0 and a
  // bare key is rejected.
  if (plus == std::string::npos || plus == 0) return 0;
  const std::string key = text.substr(plus + 1);
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    // A single capital letter or digit is its own key code: "Ctrl+Q" gives 81; lowercase letters
    // give 0.
    return static_cast<std::uint32_t>(key[0]);
  }
  if ((key.size() == 2 || key.size() == 3) && key[0] == 'F' && key[1] >= '0' && key[1] <= '9' &&
      (key.size() == 2 || (key[2] >= '0' && key[2] <= '9'))) {
    const int number = std::atoi(key.c_str() + 1);
    // F1 to F12 map to 112 to 123; F0, F13 and above give 0.
    if (number >= 1 && number <= 12) return static_cast<std::uint32_t>(111 + number);
  }
  return 0;
}

bool XSettings::RegisterUnder(int id, const std::string& text, int* error) {
  const std::uint32_t modifiers = ParseModifiers(text);
  const std::uint32_t key = ParseKey(text);
  *error = 0;
  // Text without a modifier or a known key is rejected before any system call, with error left at
  // 0.
  if (modifiers == 0 || key == 0) return false;
  platform::Status st = platform::RegisterHotKey(window_, id, modifiers, key);
  *error = st.code();
  return st.ok();
}

int XSettings::RegisterHotKeys(std::string* failed) {
  std::string getmessage;
  std::string screensnap;
  {
    std::scoped_lock files(files_lock_);
    Markup doc;
    if (LoadSection(&doc, "ACCKEY", "GETMESSAGE") != 0) doc.GetKeyValue(&getmessage);
    if (doc.SelectKey("SCREENSNAP") != 0) doc.GetKeyValue(&screensnap);
  }
  int error = 0;
  if (!RegisterUnder(getmessage_id_, getmessage, &error)) {
    talk_base::DebugPrint("start reg hotkey fail-getmsg %d\n", error);
    AppendBounded(failed, getmessage, kHotKeyTextBytes);
  }
  const bool snap_failed = !RegisterUnder(screensnap_id_, screensnap, &error);
  // SCREENSNAP_FAILED records the outcome of this pass: 1 on failure, 0 on success.
  SetStatus("ACCKEY", "SCREENSNAP_FAILED", snap_failed ? 1 : 0);
  if (snap_failed) {
    talk_base::DebugPrint("start reg hotkey fail-screensnap %d\n", error);
    // Failed texts are joined with newlines, and a trailing newline ends the list when anything
    // failed; the total stays below kHotKeyTextBytes.
    if (!failed->empty()) AppendBounded(failed, "\n", kHotKeyTextBytes);
    AppendBounded(failed, screensnap, kHotKeyTextBytes);
  }
  if (!failed->empty()) AppendBounded(failed, "\n", kHotKeyTextBytes);
  // After registration, listeners get the current value of each of these six switches, keyed by
  // the key name alone.
  const std::pair<const char*, const char*> announced[] = {
      {"MAINPANEL", "TopMost"}, {"SOUND", "PlayMsgSound"},     {"SOUND", "PlayOnlineSound"},
      {"ACCKEY", "EnterSendMsg"}, {"MAINPANEL", "ShowBlack"}, {"MAINPANEL", "ShowStranger"}};
  for (const auto& [section, key] : announced) {
    const std::int32_t value = GetStatus(section, key);
    NotifyConfigListeners(key, &value);
  }
  return 1;
}

int XSettings::SetHotKey(const std::string& name, const std::string& text) {
  // What is stored must fit the 100-byte text the scripts read back.
  if (text.size() + 1 > kHotKeyTextBytes) return 0;
  // Empty text clears the key; any other text must parse to both a modifier and a key.
  if (!text.empty() && (ParseModifiers(text) == 0 || ParseKey(text) == 0)) return 0;
  // Any name other than SCREENSNAP, in any case, selects the GETMESSAGE id.
  const int id = ::strcasecmp(name.c_str(), "SCREENSNAP") == 0 ? screensnap_id_ : getmessage_id_;
  {
    std::scoped_lock files(files_lock_);
    Markup doc;
    LoadSection(&doc, "ACCKEY", name.c_str());
    platform::Status st = platform::UnregisterHotKey(window_, id);
    // Unregistering a key that is not registered is not an error, so a first assignment goes
    // ahead.
    if (!st.ok() && st.code() != platform::kErrorHotKeyNotRegistered) {
      talk_base::DebugPrint("unreg %s hotkey fail, last error = %d\n", name.c_str(), st.code());
      return 0;
    }
    // Stored before registering, so an empty text leaves the key cleared in the file and
    // unregistered.
    doc.SetKeyValue(text, 1);
    if (text.empty()) return 1;
    int error = 0;
    if (!RegisterUnder(id, text, &error)) {
      talk_base::DebugPrint("reg %s hotkey fail, last error = %d\n", name.c_str(), error);
      return 0;
    }
    doc.SetKeyValue(text, 1);
  }
  // A successful screen-snap assignment also clears the stored failure flag.
  if (id == screensnap_id_) SetStatus("ACCKEY", "SCREENSNAP_FAILED", 0);
  return 1;
}

int XSettings::GetHotKey(const std::string& name, std::string* out) {
  out->clear();
  std::string value;
  {
    std::scoped_lock files(files_lock_);
    Markup doc;
    if (LoadSection(&doc, "ACCKEY", name.c_str()) != 0) doc.GetKeyValue(&value);
  }
  // Cut to 99 bytes at a character boundary; a missing key gives "" and still returns 1.
  AppendBounded(out, value, kHotKeyTextBytes);
  return 1;
}

int XSettings::TryRegisterHotKey(bool screen_snap, const std::string& text) {
  // Returns 0 on success and 1 on failure, the reverse of SetHotKey; text that does not parse
  // counts as failure without a system call.
  if (ParseModifiers(text) == 0 || ParseKey(text) == 0) return 1;
  int error = 0;
  return RegisterUnder(screen_snap ? screensnap_id_ : getmessage_id_, text, &error) ? 0 : 1;
}

int XSettings::SetAutoStart(bool on) {
  platform::AutostartEntries entries(options_.autostart_folder);
  const std::string name = ProgramEntryName(options_.program_path);
  if (on) {
    if (!entries.Set(name, options_.program_path).ok()) return 0;
    LOG(LS_INFO) << kAutoStartOnLine;
    return 1;
  }
  // Switching off needs an existing entry; with none it returns 0 without trying to remove
  // anything.
  if (!entries.Get(name).ok()) return 0;
  LOG(LS_INFO) << kAutoStartOffLine;
  return entries.Remove(name).ok() ? 1 : 0;
}

int XSettings::IsAutoStart() {
  platform::AutostartEntries entries(options_.autostart_folder);
  platform::Result<std::string> stored = entries.Get(ProgramEntryName(options_.program_path));
  if (!stored.ok()) {
    talk_base::DebugPrint("can not find the value,ret=%d, lasterror=%d", stored.status().code(),
                          stored.status().code());
    return 0;
  }
  // Only an entry whose stored path equals this program's path, ignoring case, counts as on.
  return ::strcasecmp(stored.value().c_str(), options_.program_path.c_str()) == 0 ? 1 : 0;
}
