// The client's settings: the global settings file shared by every user of the
// installation and the current user's own, each checked against the settings version and
// rebuilt from defaults (keeping what is stored) when it differs; single values read and
// written by section and key; the idle and auto-reply values kept in memory; the config
// listeners of the scripts; the two global hot keys and starting with the session.
//
// One per process. Made and used on the UI thread, which owns its hidden hot-key window;
// SetUser also runs on the client thread at login and the idle monitor's thread reads the
// idle values, so paths, in-memory values and listeners are kept under a lock, and file
// edits of this process are serialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_message.h"

class Markup;

// Built for each notification; data points to the new status value, or to 1 for a hot key.
struct ConfigEvent {
  std::string name;
  const std::int32_t* data;
};

using ConfigCallback = void (*)(void* context, int reference, const ConfigEvent* event);

struct ConfigListenerRecord {
  ConfigCallback callback = nullptr;
  void* context = nullptr;  // the Lua state that attached it
  int reference = 0;        // registry reference of the Lua function
  std::string key;          // the key or hot-key name it hears
  std::string tag;          // the script's own, to find the record again for removal
};

struct XSettingsOptions {
  std::string data_root;         // ends with '/'; holds "Users/"
  std::string autostart_folder;  // where the session's autostart entries live
  std::string program_path;      // this program, for the autostart entry
  std::string documents_folder;  // the user's documents, ending with '/'; empty: none found
};

inline constexpr const char* kSettingsVersion = "2.6";
inline constexpr std::size_t kValueBufferBytes = 780;  // what one value may take, with its NUL
inline constexpr std::size_t kHotKeyTextBytes = 100;   // a hot-key text or list, with its NUL
inline constexpr std::uint32_t kWebAppConfigMessage = 8675;

class XSettings {
 public:
  // The process-wide object, made on first use from the program's own paths.
  static XSettings& instance();
  // The object when it was made already, else null: for callers on other threads, which
  // must not be the ones to make it (its window belongs to the thread that does).
  static XSettings* existing();
  // Tests: the object instance() gives from now on (null: made afresh on next use).
  static void ReplaceInstanceForTesting(std::unique_ptr<XSettings> settings);
  static XSettingsOptions DefaultOptions();

  explicit XSettings(XSettingsOptions options);
  ~XSettings();
  XSettings(const XSettings&) = delete;
  XSettings& operator=(const XSettings&) = delete;

  int InitGlobal();
  int SetUser(std::int64_t user_id);
  int CheckConfig(int which);  // 1 user file, 0 global file
  void LoadUserConfig();

  // Section "GLOBAL" (any case) is the global file, every other the user file.
  // 1 and the first value when it fits `size` bytes with its NUL; else 0 and "".
  int ReadValue(const char* section, const char* key, std::string* out, std::size_t size);
  int WriteValue(const char* section, const char* key, const std::string& value, int position);
  int GetAllStrings(const char* section, const char* key, std::vector<std::string>* out);
  int RemoveItem(const char* section, const char* key, int position);
  int GetStatus(const char* section, const char* key);
  int SetStatus(const char* section, const char* key, std::int32_t value);

  void NotifyConfigListeners(const std::string& name, const std::int32_t* data);
  int AddConfigListener(void* context, int reference, ConfigCallback callback, std::string key, std::string tag);
  // The record removed (the first with both names equal), so its owner can free its reference.
  std::optional<ConfigListenerRecord> RemoveConfigListener(const std::string& key, const std::string& tag);

  // Messages 0x400-0x7FFF and 0xC000-0xFFFF of the hot-key window; always 1.
  std::intptr_t OnWindowMessage(const platform::WindowMessage& msg);

  // Hot keys and starting with the session.
  int RegisterHotKeys(std::string* failed);  // appends the failed texts, at most 99 bytes in all
  int SetHotKey(const std::string& name, const std::string& text);
  int GetHotKey(const std::string& name, std::string* out);  // at most 99 bytes
  int TryRegisterHotKey(bool screen_snap, const std::string& text);
  int SetAutoStart(bool on);
  int IsAutoStart();
  static std::uint32_t ParseModifiers(const std::string& text);
  static std::uint32_t ParseKey(const std::string& text);
  static int MinorVersion(const std::string& version);

  // The in-memory values for the idle monitor, the user service and the chat objects.
  std::int32_t monitor_mouse_kbd() const;
  std::int32_t idle_interval_ms() const;
  std::int32_t idle_state() const;
  std::int32_t monitor_full_screen() const;
  std::int32_t use_auto_reply() const;
  std::vector<std::string> prompt_messages() const;
  std::int32_t selected_prompt() const;
  int file_present() const;

  std::string global_file() const;
  std::string user_file() const;
  std::string user_folder() const;
  std::string recv_folder() const;
  platform::WindowId hot_key_window() const { return window_; }
  int getmessage_id() const { return getmessage_id_; }
  int screensnap_id() const { return screensnap_id_; }

  // The main object's current user; until one is plugged in, the user last set here.
  void SetCurrentUserSource(std::function<std::uint64_t()> source);
  std::uint64_t CurrentUserId() const;
  // What a user switch tells later objects (the file manager's window title, the record
  // library's user): called with the current user id at each SetUser, outside any lock.
  void AddUserSwitchHook(std::function<void(std::uint64_t current_user)> hook);

 private:
  std::string FileOf(const char* section) const;
  int LoadSection(Markup* doc, const char* section, const char* key);
  void RebuildUserFile(Markup* old_doc, bool loaded, int stored_minor, Markup* out);
  void RebuildGlobalFile(Markup* old_doc, bool loaded, Markup* out);
  void ApplyAutoMsgWrite(const std::string& key, const std::string& value, int position);
  std::intptr_t WindowProcedure(const platform::WindowMessage& msg);
  bool RegisterUnder(int id, const std::string& text, int* error);

  const XSettingsOptions options_;
  // Lock order: files_lock_ before lock_. Neither is held while a listener or hook runs.
  std::recursive_mutex files_lock_;  // one read-modify-write of a settings file at a time
  mutable std::mutex lock_;
  int file_present_ = 0;  // for the file checked last; under lock_
  std::string user_file_;
  std::string global_file_;
  std::string recv_folder_;
  std::string user_folder_;
  int getmessage_id_ = 0;
  int screensnap_id_ = 0;
  platform::WindowId window_ = platform::kNoWindow;  // the hidden "TSettings" window
  bool tearing_down_ = false;                        // our own destroy ends no loop
  std::vector<ConfigListenerRecord> listeners_;      // under lock_, in attachment order
  std::int32_t monitor_mouse_kbd_ = 0;
  std::int32_t idle_interval_ms_ = 300000;
  std::int32_t idle_state_ = 3;
  std::int32_t monitor_full_screen_ = 0;
  std::int32_t use_auto_reply_ = 0;
  std::vector<std::string> prompts_;
  std::int32_t selected_prompt_ = 0;
  std::uint64_t last_user_ = 0;
  std::function<std::uint64_t()> current_user_;
  std::vector<std::function<void(std::uint64_t)>> user_hooks_;
};
