// The settings object: paths, single values by section and key, status values and the
// config listeners.
#include "app/settings/XSettings.h"

#include <strings.h>

#include <cstdlib>
#include <utility>

#include "app/settings/Markup.h"
#include "platform/autostart_entry.h"
#include "platform/known_folders.h"
#include "platform/program_path.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"

namespace {

std::unique_ptr<XSettings>& Holder() {
  // Never destroyed: the object may be reached until the very end of the program, after
  // static destructors have begun, and its window lives as long as the process anyway.
  static auto* holder = new std::unique_ptr<XSettings>();
  return *holder;
}

// Never destroyed, like the holder, and for the same reason.
std::mutex& HolderLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

// Case-insensitive, so "global" and "Global" also select the global file; null never does.
bool IsGlobalSection(const char* section) { return section != nullptr && ::strcasecmp(section, "GLOBAL") == 0; }

// Exact, case-sensitive match; a null name matches nothing.
bool Is(const char* a, const char* b) { return a != nullptr && std::string(a) == b; }

}  // namespace

// Built with DefaultOptions on the first call; because of the lock, concurrent first calls build
// only one object.
XSettings& XSettings::instance() {
  std::scoped_lock guard(HolderLock());
  if (Holder() == nullptr) Holder() = std::make_unique<XSettings>(DefaultOptions());
  return *Holder();
}

XSettings* XSettings::existing() {
  std::scoped_lock guard(HolderLock());
  return Holder().get();
}

void XSettings::ReplaceInstanceForTesting(std::unique_ptr<XSettings> settings) {
  std::unique_ptr<XSettings> old;
  {
    std::scoped_lock guard(HolderLock());
    // The old object is destroyed after the lock is released, so its destructor can call instance
    // or existing without deadlocking.
    old = std::move(Holder());
    Holder() = std::move(settings);
  }
}

XSettingsOptions XSettings::DefaultOptions() {
  return {talk_base::GetDataRootA(), platform::AutostartEntries::DefaultFolder(), platform::ProgramPath(),
          platform::DocumentsFolder()};
}

// The GLOBAL section, in any letter case, lives in the global file; every other section, null
// included, lives in the user file.
std::string XSettings::FileOf(const char* section) const {
  std::scoped_lock guard(lock_);
  return IsGlobalSection(section) ? global_file_ : user_file_;
}

// 1 only when the file loads and both the section and the key are found; the key name is still
// recorded on doc when the key is missing.
int XSettings::LoadSection(Markup* doc, const char* section, const char* key) {
  if (doc->LoadFile(FileOf(section)) == 0) return 0;
  doc->SelectSection(nullptr);
  doc->EnterElement();
  if (doc->SelectSection(section) == 0) return 0;
  return doc->SelectKey(key);
}

int XSettings::ReadValue(const char* section, const char* key, std::string* out, std::size_t size) {
  out->clear();
  if (file_present() == 0) return 0;
  std::scoped_lock files(files_lock_);
  Markup doc;
  if (LoadSection(&doc, section, key) == 0) return 0;
  std::string value;
  doc.GetKeyValue(&value);
  // size counts a terminating byte: a 10-character value needs a size of at least 11, otherwise
  // the result is 0 and out stays empty.
  if (value.size() + 1 > size) return 0;
  *out = std::move(value);
  return 1;
}

void XSettings::ApplyAutoMsgWrite(const std::string& key, const std::string& value, int position) {
  std::scoped_lock guard(lock_);
  if (key == "SelectedIndex") {
    // Stored zero-based: "3" gives 2, and "0" or a non-number gives -1.
    selected_prompt_ = std::atoi(value.c_str()) - 1;
  } else if (key == "IdleState") {
    idle_state_ = std::atoi(value.c_str());
  } else if (key == "MonInterval") {
    // Minutes to milliseconds: "5" gives 300000.
    idle_interval_ms_ = std::atoi(value.c_str()) * 60000;
  } else if (key == "PromptMsg") {
    // The list follows the file only for positions 0 through its length; a larger position extends
    // the file but leaves the list as it is.
    if (position == 0) {
      prompts_.push_back(value);
    } else if (position >= 1 && static_cast<std::size_t>(position) <= prompts_.size()) {
      prompts_[static_cast<std::size_t>(position) - 1] = value;
    }
  }
}

int XSettings::WriteValue(const char* section, const char* key, const std::string& value, int position) {
  // A null section or key writes nothing and still gives 1, and so do a failed load and a failed
  // save.
  if (section == nullptr || key == nullptr) return 1;
  std::scoped_lock files(files_lock_);
  Markup doc;
  doc.LoadFile(FileOf(section));
  doc.SelectSection(nullptr);
  doc.EnterElement();
  const bool have_section = doc.SelectSection(section) != 0;
  doc.SelectKey(key);
  if (IsGlobalSection(section) && Is(key, "AutoLogin")) {
    // AutoLogin holds a single value, so every write to it overwrites the first element instead of
    // appending.
    position = 1;
  } else if (Is(section, "AUTOMSG")) {
    // The cached values take the new value whether or not the file has the section.
    ApplyAutoMsgWrite(key, value, position);
  }
  // A missing section is not created, so nothing is written for it.
  if (have_section) doc.SetKeyValue(value, position);
  return 1;
}

int XSettings::GetAllStrings(const char* section, const char* key, std::vector<std::string>* out) {
  if (file_present() == 0) return 0;
  std::scoped_lock files(files_lock_);
  Markup doc;
  // A missing section or key leaves out untouched and still gives 1; values are appended after
  // anything out already holds.
  if (LoadSection(&doc, section, key) != 0) doc.GetKeyValues(out);
  return 1;
}

int XSettings::RemoveItem(const char* section, const char* key, int position) {
  if (file_present() == 0 || position < 1) return 0;
  std::scoped_lock files(files_lock_);
  Markup doc;
  if (doc.LoadFile(FileOf(section)) == 0) return 0;  // nothing to rewrite: the removal failed
  doc.SelectSection(nullptr);
  doc.EnterElement();
  if (doc.SelectSection(section) == 0) return 0;
  doc.SelectKey(key);
  // The cached prompt is removed only after the file was rewritten; a position past the cached
  // list leaves that list unchanged.
  if (doc.RemoveKey(position) == 0) return 0;
  if (Is(section, "AUTOMSG") && Is(key, "PromptMsg")) {
    std::scoped_lock guard(lock_);
    if (static_cast<std::size_t>(position) <= prompts_.size()) prompts_.erase(prompts_.begin() + (position - 1));
  }
  return 1;
}

int XSettings::GetStatus(const char* section, const char* key) {
  std::string text;
  if (file_present() == 0) return 0;
  std::scoped_lock files(files_lock_);
  ReadValue(section, key, &text, kValueBufferBytes);
  // A missing or non-numeric value counts as 0.
  const int stored = std::atoi(text.c_str());
  if (!(IsGlobalSection(section) && Is(key, "RunOnStartup"))) return stored;
  // The session's autostart entry is what counts; the file follows it.
  const int actual = IsAutoStart();
  // Example: the file says 1 but IsAutoStart gives 0, so the file is rewritten to 0 and 0 is
  // returned.
  if (actual != stored) {
    Markup doc;
    LoadSection(&doc, section, key);
    doc.SetKeyInt(actual);
  }
  return actual;
}

int XSettings::SetStatus(const char* section, const char* key, std::int32_t value) {
  if (section == nullptr || key == nullptr) return 1;
  {
    std::scoped_lock files(files_lock_);
    Markup doc;
    LoadSection(&doc, section, key);
    std::string text;
    doc.GetKeyValue(&text);
    // An unchanged value writes nothing and reaches no listener.
    if (std::atoi(text.c_str()) == value) return 1;
    if (IsGlobalSection(section) && Is(key, "RunOnStartup")) {
      // The file takes the new value only when SetAutoStart gives nonzero, and this key never
      // reaches the listeners.
      if (SetAutoStart(value != 0) != 0) doc.SetKeyInt(value);
      return 1;
    }
    if (Is(section, "AUTOMSG")) {
      std::scoped_lock guard(lock_);
      if (Is(key, "MonitorMouseKbd")) monitor_mouse_kbd_ = value;
      if (Is(key, "MonitorFullScreen")) monitor_full_screen_ = value;
      if (Is(key, "UseAutoReply")) use_auto_reply_ = value;
    }
    doc.SetKeyInt(value);
  }
  // Listeners run after files_lock_ is released; the event carries the key as its name and a
  // pointer to the local value, which is valid only during the call.
  NotifyConfigListeners(key, &value);
  return 1;
}

void XSettings::NotifyConfigListeners(const std::string& name, const std::int32_t* data) {
  // Matching records are copied under lock_ and then called without it, so callbacks may add or
  // remove listeners; a listener added meanwhile is not called this round.
  std::vector<ConfigListenerRecord> matching;
  {
    std::scoped_lock guard(lock_);
    for (const ConfigListenerRecord& r : listeners_) {
      if (r.key == name) matching.push_back(r);
    }
  }
  const ConfigEvent event{name, data};
  for (const ConfigListenerRecord& r : matching) {
    bool still_attached = false;  // a listener may remove a later one while we go
    {
      std::scoped_lock guard(lock_);
      // A record counts as still attached when its context, reference, key and tag all match, so a
      // listener removed before its turn is skipped.
      for (const ConfigListenerRecord& now : listeners_) {
        still_attached = still_attached || (now.context == r.context && now.reference == r.reference &&
                                            now.key == r.key && now.tag == r.tag);
      }
    }
    if (still_attached && r.callback != nullptr) r.callback(r.context, r.reference, &event);
  }
}

int XSettings::AddConfigListener(void* context, int reference, ConfigCallback callback, std::string key,
                                 std::string tag) {
  std::scoped_lock guard(lock_);
  // Always 0; duplicates are kept, and each one is called.
  listeners_.push_back({callback, context, reference, std::move(key), std::move(tag)});
  return 0;
}

// Removes only the first record with this key and tag, whatever its context, and hands it back so
// the caller can release what it refers to.
std::optional<ConfigListenerRecord> XSettings::RemoveConfigListener(const std::string& key, const std::string& tag) {
  std::scoped_lock guard(lock_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->key == key && it->tag == tag) {
      ConfigListenerRecord removed = std::move(*it);
      listeners_.erase(it);
      return removed;
    }
  }
  return std::nullopt;
}

std::int32_t XSettings::monitor_mouse_kbd() const {
  std::scoped_lock guard(lock_);
  return monitor_mouse_kbd_;
}
std::int32_t XSettings::idle_interval_ms() const {
  std::scoped_lock guard(lock_);
  return idle_interval_ms_;
}
std::int32_t XSettings::idle_state() const {
  std::scoped_lock guard(lock_);
  return idle_state_;
}
std::int32_t XSettings::monitor_full_screen() const {
  std::scoped_lock guard(lock_);
  return monitor_full_screen_;
}
std::int32_t XSettings::use_auto_reply() const {
  std::scoped_lock guard(lock_);
  return use_auto_reply_;
}
std::vector<std::string> XSettings::prompt_messages() const {
  std::scoped_lock guard(lock_);
  return prompts_;
}
std::int32_t XSettings::selected_prompt() const {
  std::scoped_lock guard(lock_);
  return selected_prompt_;
}
int XSettings::file_present() const {
  std::scoped_lock guard(lock_);
  return file_present_;
}
std::string XSettings::global_file() const {
  std::scoped_lock guard(lock_);
  return global_file_;
}
std::string XSettings::user_file() const {
  std::scoped_lock guard(lock_);
  return user_file_;
}
std::string XSettings::user_folder() const {
  std::scoped_lock guard(lock_);
  return user_folder_;
}
std::string XSettings::recv_folder() const {
  std::scoped_lock guard(lock_);
  return recv_folder_;
}

void XSettings::SetCurrentUserSource(std::function<std::uint64_t()> source) {
  std::scoped_lock guard(lock_);
  current_user_ = std::move(source);
}

// The source is called outside lock_, so it may itself call into the settings; with no source set,
// the last stored user is returned.
std::uint64_t XSettings::CurrentUserId() const {
  std::function<std::uint64_t()> source;
  {
    std::scoped_lock guard(lock_);
    if (!current_user_) return last_user_;
    source = current_user_;
  }
  return source();
}

void XSettings::AddUserSwitchHook(std::function<void(std::uint64_t current_user)> hook) {
  std::scoped_lock guard(lock_);
  user_hooks_.push_back(std::move(hook));
}
