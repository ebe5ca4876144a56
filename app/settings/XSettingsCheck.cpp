// The settings files' version check and rebuild, the user switch and the reload of the
// in-memory idle and auto-reply values.
#include "app/settings/XSettings.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "app/settings/Markup.h"
#include "platform/files.h"
#include "talk_base/base/logging.h"

namespace {

// CheckConfig compares a stored version's minor number against this; a file whose version gives 6
// is left as it is, and any other number, or no readable version, leads to a full rebuild.
constexpr int kReferenceMinor = 6;  // the minor number of kSettingsVersion

// "您好，我现在有事不在，一会再和您联系。", "工作中，请勿打扰。", "我去开会了，一会再联系。"
const char* const kDefaultPrompts[] = {
    "\xE6\x82\xA8\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x88\x91\xE7\x8E\xB0\xE5\x9C\xA8\xE6\x9C\x89\xE4\xBA\x8B\xE4\xB8"
    "\x8D\xE5\x9C\xA8\xEF\xBC\x8C\xE4\xB8\x80\xE4\xBC\x9A\xE5\x86\x8D\xE5\x92\x8C\xE6\x82\xA8\xE8\x81\x94\xE7"
    "\xB3\xBB\xE3\x80\x82",
    "\xE5\xB7\xA5\xE4\xBD\x9C\xE4\xB8\xAD\xEF\xBC\x8C\xE8\xAF\xB7\xE5\x8B\xBF\xE6\x89\x93\xE6\x89\xB0\xE3\x80"
    "\x82",
    "\xE6\x88\x91\xE5\x8E\xBB\xE5\xBC\x80\xE4\xBC\x9A\xE4\xBA\x86\xEF\xBC\x8C\xE4\xB8\x80\xE4\xBC\x9A\xE5\x86"
    "\x8D\xE8\x81\x94\xE7\xB3\xBB\xE3\x80\x82",
};
constexpr const char* kDefaultFontName = "\xE5\xAE\x8B\xE4\xBD\x93";  // "宋体"

// One key of a rebuilt section: its name and the value written in place of a missing stored one.
struct Key {
  const char* name;
  std::string default_value;
  bool keep_empty = false;  // an empty stored value survives the rebuild
};

struct Section {
  const char* name;
  std::vector<Key> keys;
};

// Only a regular file counts, so a folder or a missing path both make CheckConfig rebuild from
// defaults.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The stored value of one key in the old document: 1 and the value when it was read.
int ReadOld(Markup* doc, bool loaded, const char* section, const char* key, std::string* out) {
  // Cleared first, so any failed read leaves the caller with an empty string, which the rebuild
  // treats as missing.
  out->clear();
  // An unloaded document, a missing section and a missing key all give 0 with an empty value.
  if (!loaded || doc->SelectSection(section) == 0 || doc->SelectKey(key) == 0) return 0;
  std::string value;
  doc->GetKeyValue(&value);
  // A value of 780 bytes or more would not fit kValueBufferBytes with its NUL and counts as not
  // read, so the rebuild writes the default in its place.
  if (value.size() + 1 > kValueBufferBytes) return 0;
  *out = std::move(value);
  return 1;
}

// Appends one section element with its keys in the listed order; the version key always takes
// kSettingsVersion, whatever was stored.
void WriteSection(Markup* old_doc, bool loaded, const Section& section, Markup* out) {
  out->AppendElement(section.name, "");
  out->EnterElement();
  for (const Key& key : section.keys) {
    std::string value;
    const int read = ReadOld(old_doc, loaded, section.name, key.name, &value);
    if (std::string_view(key.name) == "version") {
      value = kSettingsVersion;
    } else if (key.keep_empty ? read == 0 : value.empty()) {
      value = key.default_value;
    }
    out->AppendElement(key.name, value);
  }
  out->LeaveElement();
}

// With no documents folder the web downloads default to the receive folder; otherwise the default
// is a subfolder of the documents folder.
std::string WebDownloadDefault(const std::string& documents, const std::string& recv_folder) {
  if (documents.empty()) return recv_folder;
  ::mkdir(documents.c_str(), 0700);  // made when missing; "My OIM Files" itself is not
  return documents + "My OIM Files/";
}

}  // namespace

// Takes the number after the first dot: "2.6" gives 6, "2.10" gives 10, "3" gives -1, and
// non-numeric text after the dot gives 0 from atoi.
int XSettings::MinorVersion(const std::string& version) {
  const std::size_t dot = version.find('.');
  if (dot == std::string::npos) return -1;
  return std::atoi(version.c_str() + dot + 1);
}

// Must run before any GLOBAL value is read, since global_file_ is empty until set here; the folder
// results are ignored, so a failure shows only as an unsaved file in CheckConfig.
int XSettings::InitGlobal() {
  // A fresh install has no shared folder yet; made as the store makes it, for this user only.
  (void)platform::MakeFolder(options_.data_root + "Users");
  (void)platform::MakePrivateFolder(options_.data_root + "Users/All Users");
  {
    std::scoped_lock guard(lock_);
    global_file_ = options_.data_root + "Users/All Users/settings.xml";
  }
  return CheckConfig(0);
}

// Records the id, runs the user-switch hooks, then points the paths at that user's folder, checks
// or rebuilds its file and reloads the in-memory values; always returns 1.
int XSettings::SetUser(std::int64_t user_id) {
  {
    std::scoped_lock guard(lock_);
    last_user_ = static_cast<std::uint64_t>(user_id);
  }
  // Read after last_user_ is stored, so with no source plugged in the hooks are given the id just
  // set.
  const std::uint64_t current = CurrentUserId();
  // The hooks are copied and then called with no lock held, so a hook may call back into this
  // object without deadlocking on lock_.
  std::vector<std::function<void(std::uint64_t)>> hooks;
  {
    std::scoped_lock guard(lock_);
    hooks = user_hooks_;
  }
  for (const auto& hook : hooks) hook(current);
  {
    std::scoped_lock guard(lock_);
    const std::string id = std::to_string(user_id);
    user_folder_ = options_.data_root + "Users/" + id + "/";
    user_file_ = user_folder_ + "settings.xml";
    recv_folder_ = user_folder_ + "RecvFile/";
  }
  // The hooks run before the paths change, so during a hook user_file() still names the previous
  // user's file.
  CheckConfig(1);
  // LoadUserConfig reads through ReadValue, so it depends on the file CheckConfig has just
  // confirmed or rewritten.
  LoadUserConfig();
  return 1;
}

// Returns 1 in every case; whether the save worked shows only in file_present_.
int XSettings::CheckConfig(int which) {
  LOG(LS_ERROR) << "xmlset checkCfgVersion begin, isUserCfg=" << which;
  // Held from load to save, so no other write by this process lands between reading the old file
  // and writing the rebuilt one; the nested lock_ blocks keep the declared order.
  std::scoped_lock files(files_lock_);
  // Read through the locking accessor, since SetUser may change the path from another thread.
  const std::string path = which != 0 ? user_file() : global_file();
  const bool exists = FileExists(path);
  {
    std::scoped_lock guard(lock_);
    file_present_ = exists ? 1 : 0;
  }
  Markup old_doc;
  // A file that exists but does not load is treated like a missing one: every key then takes its
  // default.
  const bool loaded = exists && old_doc.LoadFile(path) != 0;
  if (loaded) {
    old_doc.SelectSection(nullptr);
    old_doc.EnterElement();
  }
  std::string stored;
  const int read = ReadOld(&old_doc, loaded, which != 0 ? "UPDATE" : "GLOBAL", "version", &stored);
  // -1 marks a version that could not be read; RebuildUserFile uses it to recognise files written
  // before versions existed.
  const int stored_minor = read != 0 ? MinorVersion(stored) : -1;
  // Example: a stored "2.6" returns here without writing, while "2.5" or a missing version falls
  // through to a rebuild that keeps the stored values.
  if (read != 0 && stored_minor == kReferenceMinor) return 1;

  Markup out;
  if (which != 0) {
    RebuildUserFile(&old_doc, loaded, stored_minor, &out);
  } else {
    RebuildGlobalFile(&old_doc, loaded, &out);
  }
  // file_present_ becomes 1 only on a successful save; otherwise it keeps what the existence check
  // found.
  if (out.SaveText(path) != 0) {
    LOG(LS_ERROR) << "xmlset save success, isUserCfg=" << which;
    std::scoped_lock guard(lock_);
    file_present_ = 1;
  }
  LOG(LS_ERROR) << "xmlset checkCfgVersion end, isUserCfg=" << which;
  return 1;
}

void XSettings::RebuildGlobalFile(Markup* old_doc, bool loaded, Markup* out) {
  out->AppendElement("OVCONFIG", "");
  out->EnterElement();
  WriteSection(old_doc, loaded, {"GLOBAL", {{"version", ""}, {"RunOnStartup", "1"}, {"AutoLogin", "0"}}}, out);
}

void XSettings::RebuildUserFile(Markup* old_doc, bool loaded, int stored_minor, Markup* out) {
  // Read once because it serves as both the FileSavePath default and the WebDownloadPath fallback.
  const std::string recv = recv_folder();
  out->AppendElement("OVCONFIG", "");
  out->EnterElement();
  WriteSection(old_doc, loaded, {"UPDATE", {{"version", ""}, {"AutoInstall", "1"}}}, out);

  out->AppendElement("MAINPANEL", "");
  out->EnterElement();
  // These two keys take the default for any empty value, whether stored empty or missing.
  for (const Key& key : std::vector<Key>{{"TopMost", "1"}, {"SiderHide", "1"}}) {
    std::string value;
    ReadOld(old_doc, loaded, "MAINPANEL", key.name, &value);
    out->AppendElement(key.name, value.empty() ? key.default_value : value);
  }
  std::string min_no_quit;
  ReadOld(old_doc, loaded, "MAINPANEL", "MinNoQuit", &min_no_quit);
  if (min_no_quit.empty()) {
    min_no_quit.assign(1, '1');  // not = "1": g++ 12 at -O3 sees a false overlap in it
  } else if (stored_minor < 0 && ::strcasecmp(min_no_quit.c_str(), "1") == 0) {
    min_no_quit = "2";  // files from before versions had 1 for what is 2 now
  }
  out->AppendElement("MinNoQuit", min_no_quit);
  for (const Key& key : std::vector<Key>{{"ShowBlack", "1"}, {"ShowStranger", "1"},
                                         {"AppIcons", "2,5,12,8,11", true}, {"AutoHide", "1", true}}) {
    std::string value;
    const int read = ReadOld(old_doc, loaded, "MAINPANEL", key.name, &value);
    out->AppendElement(key.name, (key.keep_empty ? read == 0 : value.empty()) ? key.default_value : value);
  }
  out->LeaveElement();

  WriteSection(old_doc, loaded,
               {"SOUND",
                {{"PlayMsgSound", "1"}, {"PlayOnlineSound", "0"}, {"MsgSoundSrc", "D:\\WAV"},
                 {"OnlineSoundSrc", "D:\\WAV"}, {"PlayVol", "95"}, {"MicVol", "75"}}},
               out);
  WriteSection(old_doc, loaded,
               {"ACCKEY",
                {{"GETMESSAGE", "Ctrl+Alt+Z"}, {"SCREENSNAP", "Ctrl+Q"}, {"SCREENSNAP_FAILED", "0"},
                 {"EnterSendMsg", "0"}}},
               out);
  WriteSection(old_doc, loaded,
               {"STORAGE",
                {{"FileSavePath", recv}, {"UserProfile", user_folder()}, {"ClrThreshold", "500"},
                 {"FileSafeRank", "1"}, {"WebDownloadPath", WebDownloadDefault(options_.documents_folder, recv)}}},
               out);
  WriteSection(old_doc, loaded,
               {"FontStyle",
                {{"FontName", kDefaultFontName}, {"FontSize", "12"}, {"FontBold", "0"}, {"FontItalic", "0"},
                 {"FontUnderline", "0"}, {"FontColor", "000000FF"}}},
               out);
  WriteSection(old_doc, loaded,
               {"POPWINDOW",
                {{"StopSend", "0"}, {"StopRecv", "0"}, {"StopTrans", "0"}, {"DelOffline", "0"},
                 {"AcckeyFailed", "0"}, {"FriendCome", "0"}}},
               out);
  WriteSection(old_doc, loaded, {"REMOTE", {{"AssistEnabled", "1"}, {"AutoAssist", "0"}}}, out);

  out->AppendElement("AUTOMSG", "");
  out->EnterElement();
  std::string selected;
  // Whether SelectedIndex can be read decides where the prompts come from: with it, the stored
  // PromptMsg entries, possibly none; without it, the three built-in prompts.
  const int selected_read = ReadOld(old_doc, loaded, "AUTOMSG", "SelectedIndex", &selected);
  // Written as 1 when empty; LoadUserConfig subtracts one, so 1 stands for the first prompt.
  out->AppendElement("SelectedIndex", selected.empty() ? "1" : selected);
  std::vector<std::string> prompts;
  if (selected_read != 0) {
    if (loaded && old_doc->SelectSection("AUTOMSG") != 0 && old_doc->SelectKey("PromptMsg") != 0) {
      old_doc->GetKeyValues(&prompts);
    }
  } else {
    prompts.assign(std::begin(kDefaultPrompts), std::end(kDefaultPrompts));
  }
  for (const std::string& prompt : prompts) out->AppendElement("PromptMsg", prompt);
  {
    std::scoped_lock guard(lock_);
    // Set here as well as in LoadUserConfig, so the in-memory list matches what is written even
    // before the reload.
    prompts_ = prompts;
  }
  std::string auto_reply;
  ReadOld(old_doc, loaded, "AUTOMSG", "UseAutoReply", &auto_reply);
  // With no prompts, auto-reply is written as 0 whatever was stored; otherwise an empty value
  // becomes 0.
  out->AppendElement("UseAutoReply", prompts.empty() || auto_reply.empty() ? "0" : auto_reply);
  for (const Key& key : std::vector<Key>{{"MonitorFullScreen", "0"}, {"MonitorMouseKbd", "0"},
                                         {"MonInterval", "5"}, {"IdleState", "3"}}) {
    std::string value;
    ReadOld(old_doc, loaded, "AUTOMSG", key.name, &value);
    out->AppendElement(key.name, value.empty() ? key.default_value : value);
  }
  out->LeaveElement();
}

// Reads every value first through ReadValue, which takes its own locks, and only then takes lock_
// to publish them together, so the idle monitor never sees old and new values mixed.
void XSettings::LoadUserConfig() {
  std::string text;
  const bool selected_read = ReadValue("AUTOMSG", "SelectedIndex", &text, kValueBufferBytes) != 0;
  // SelectedIndex is one-based in the file: "1" gives 0 and "3" gives 2, and an empty or unread
  // value gives 0.
  const std::int32_t selected = text.empty() ? 0 : std::atoi(text.c_str()) - 1;
  std::vector<std::string> prompts;
  if (selected_read) {
    GetAllStrings("AUTOMSG", "PromptMsg", &prompts);
  } else {
    prompts.assign(std::begin(kDefaultPrompts), std::end(kDefaultPrompts));
  }
  const auto flag = [&](const char* key) {
    ReadValue("AUTOMSG", key, &text, kValueBufferBytes);
    // A flag is on only when its text starts with '1'; ReadValue leaves "" on failure, so the
    // previous key's text never carries over.
    return text.empty() || text[0] != '1' ? 0 : 1;
  };
  const std::int32_t auto_reply = flag("UseAutoReply");
  const std::int32_t full_screen = flag("MonitorFullScreen");
  const std::int32_t mouse_kbd = flag("MonitorMouseKbd");
  ReadValue("AUTOMSG", "MonInterval", &text, kValueBufferBytes);
  // MonInterval is stored in minutes, so "5" gives 300000 ms; an empty value gives 5000.
  const std::int32_t interval = text.empty() ? 5000 : std::atoi(text.c_str()) * 60000;
  ReadValue("AUTOMSG", "IdleState", &text, kValueBufferBytes);
  // An empty IdleState gives 3, the same as the field's initial value.
  const std::int32_t idle_state = text.empty() ? 3 : std::atoi(text.c_str());

  std::scoped_lock guard(lock_);
  selected_prompt_ = selected;
  prompts_ = std::move(prompts);
  use_auto_reply_ = auto_reply;
  monitor_full_screen_ = full_screen;
  monitor_mouse_kbd_ = mouse_kbd;
  idle_interval_ms_ = interval;
  idle_state_ = idle_state;
}
