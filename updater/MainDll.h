// The updater's one main object: what the updater's Lua UI reaches through
// "OrvaneUpdater.MainDll.Obj". It owns the update run, carries its signals to the UI
// thread as named events for the Lua listeners, and starts the client again when it
// is destroyed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "talk_base/MessageHandler.h"
#include "talk_base/sigslot.h"
#include "updater/OrvaneUpdater.h"

struct lua_State;

namespace talk_base {
class Thread;
}

namespace updater {

// One event for the listeners: its name and at most one value.
struct UpdaterEvent {
  std::string name;
  int number = 0;
  const std::string* text = nullptr;  // "update_prompt": valid during the call
};

// Lives on the UI thread (the thread that made it); the updater's signals arrive on the
// updater's thread and cross by synchronous sends, so the updater's thread waits while
// Lua runs. A send fails at once once the UI loop has ended, so destroying this object
// after the loop, which joins the updater's thread, cannot deadlock.
class MainDll : public talk_base::MessageHandler, public sigslot::has_slots<> {
 public:
  using Listener = void (*)(lua_State* L, int reference, const UpdaterEvent& event);
  static constexpr int kQuitDelayMs = 1000;

  static MainDll* GetInstance();
  // Destroys the instance (restarting the client); the next GetInstance makes a new one.
  static void DestroyInstance();
  // Destroys it without restarting the client (the UI never ran).
  static void DiscardInstance();

  void SetServerUrl(const std::string& url) { server_url_ = url; }
  void SetMainExePath(const std::string& path) { main_exe_path_ = path; }
  void SetLatestVersion(const std::string& version) { latest_version_ = version; }
  void SetRequestVersion(const std::string& version) { request_version_ = version; }

  void StartUpdater();
  void RetryUpdater(int step);
  void QuitUpdater();
  void AttachEvent(lua_State* L, int reference, const std::string& name, Listener listener);
  void FireEvent(const UpdaterEvent& event);

  void OnMessage(talk_base::Message* msg) override;

 private:
  struct ListenerRecord {
    Listener callback;
    lua_State* L;
    int reference;
    std::string name;
  };

  MainDll();
  ~MainDll() override;
  void RestartMainProgram();
  void OnUpdaterProgress(int percentage);
  void OnUpdaterPrompt(const std::string& text);
  void OnUpdaterSuccess();
  void OnUpdaterState(OrvaneUpdater::State state);

  std::vector<ListenerRecord> listeners_;  // UI thread only; never shrinks
  std::string server_url_;
  std::string main_exe_path_;
  std::string latest_version_;
  std::string request_version_;
  talk_base::Thread* ui_thread_;  // the creating thread; outlives this object
  std::unique_ptr<OrvaneUpdater> updater_;
  int failures_ = 0;  // the updater's thread only: the first failure is retried unseen
};

}  // namespace updater
