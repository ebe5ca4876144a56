// The updater's one main object: what the updater's Lua UI reaches through
// "OrvaneUpdater.MainDll.Obj". It owns the update run, carries its signals to the UI
// thread as named events for the Lua listeners, and starts the client again when it
// is destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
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
// updater's thread and cross as calls the updater's thread waits on while Lua runs.
// One run is live at a time. A second StartUpdater never joins the run it replaces, which
// may be waiting for this very thread: that run is told to stop, its waits end at once,
// its events reach nobody, and the new run starts once its thread has ended. Destroying
// the object ends every wait the same way before it joins the runs.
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
  void SetLiveRun(OrvaneUpdater* run);
  void OnRunEnded(OrvaneUpdater* run);
  // The updater's thread: the run it belongs to while that run is live, else null.
  OrvaneUpdater* LiveRunHere();
  // The updater's thread: hands the event to the UI thread and waits until it has run
  // there or the run is live no more.
  void CallUi(OrvaneUpdater* run, std::uint32_t id, int number, std::string text);
  void OnUpdaterProgress(int percentage);
  void OnUpdaterPrompt(const std::string& text);
  void OnUpdaterSuccess();
  void OnUpdaterState(OrvaneUpdater::State state);
  void OnUpdaterEnded(OrvaneUpdater* run);

  std::vector<ListenerRecord> listeners_;  // UI thread only; never shrinks
  std::string server_url_;
  std::string main_exe_path_;
  std::string latest_version_;
  std::string request_version_;
  talk_base::Thread* ui_thread_;  // the creating thread; outlives this object
  // UI thread only. updater_ is the live run, started once retired_ is gone; retired_ is
  // the run it replaced, told to stop and destroyed once its thread has ended.
  std::unique_ptr<OrvaneUpdater> updater_;
  std::unique_ptr<OrvaneUpdater> retired_;
  // Taken alone, for a moment: never across a call out, a wait excepted.
  std::mutex calls_lock_;
  std::condition_variable calls_changed_;  // an answer came, or the live run changed
  OrvaneUpdater* live_run_ = nullptr;      // under calls_lock_: updater_, null once we are going
  std::atomic<int> failures_{0};           // the first failure of the process is retried unseen
};

}  // namespace updater
