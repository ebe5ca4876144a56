#include "updater/MainDll.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/message_loop.h"
#include "platform/process.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/PathName.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"

namespace updater {

namespace {

enum : std::uint32_t { kProgress = 1, kPrompt = 2, kFailed = 3, kSuccess = 4, kQuit = 5, kRunEnded = 6 };

MainDll* g_instance = nullptr;

// One event of a run on its way to the UI thread. The run may give up waiting before the
// UI thread gets to it, so the answer is shared.
struct RunEvent : talk_base::MessageData {
  RunEvent(OrvaneUpdater* from, int value, std::string words)
      : run(from), number(value), text(std::move(words)) {}
  // Compared, never followed. Still alive when this is handled: a run is freed only once
  // its end notice has come, which it posts after all its events.
  OrvaneUpdater* run;
  int number;
  std::string text;
  std::shared_ptr<bool> answered = std::make_shared<bool>(false);  // under calls_lock_
};

// The installation folder: the parent of the folder that holds the client.
std::string InstallFolderOf(const std::string& main_exe_path) {
  talk_base::PathName path(main_exe_path);
  return path.ParentFolder();
}

}  // namespace

MainDll* MainDll::GetInstance() {
  if (g_instance == nullptr) g_instance = new MainDll();
  return g_instance;
}

void MainDll::DiscardInstance() {
  if (g_instance != nullptr) g_instance->main_exe_path_.clear();
  DestroyInstance();
}

void MainDll::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

MainDll::MainDll() : ui_thread_(talk_base::Thread::Current()) {}

MainDll::~MainDll() {
  RestartMainProgram();
  SetLiveRun(nullptr);  // every wait of a run ends now, so the joins below end too
  retired_.reset();
  updater_.reset();
}

void MainDll::StartUpdater() {
  auto run = std::make_unique<OrvaneUpdater>(server_url_, InstallFolderOf(main_exe_path_), latest_version_,
                                             request_version_);
  run->SignalState.Connect(this, &MainDll::OnUpdaterState);
  run->SignalSuccess.Connect(this, &MainDll::OnUpdaterSuccess);
  run->SignalProgress.Connect(this, &MainDll::OnUpdaterProgress);
  run->SignalPrompt.Connect(this, &MainDll::OnUpdaterPrompt);
  run->SignalEnded.Connect(this, &MainDll::OnUpdaterEnded);
  SetLiveRun(run.get());
  if (updater_ != nullptr && updater_->started()) {
    // Not joined here: it may be waiting for this thread. retired_ is empty, since a run
    // starts only once no other is ending.
    retired_ = std::move(updater_);
    retired_->Clear(retired_.get());  // its steps still queued
    retired_->Quit();
  }
  updater_ = std::move(run);  // one that never started goes at once: it has no thread
  if (retired_ == nullptr) updater_->Start();
}

void MainDll::SetLiveRun(OrvaneUpdater* run) {
  {
    std::scoped_lock guard(calls_lock_);
    live_run_ = run;
  }
  calls_changed_.notify_all();
}

void MainDll::OnRunEnded(OrvaneUpdater* run) {
  if (retired_ == nullptr || run != retired_.get()) return;
  retired_.reset();  // its thread is past its loop: the join waits for its exit only
  if (updater_ != nullptr) updater_->Start();
}

void MainDll::RetryUpdater(int step) {
  if (updater_ != nullptr && updater_->started()) updater_->Retry(step);
}

void MainDll::QuitUpdater() { ui_thread_->PostDelayed(kQuitDelayMs, this, kQuit); }

void MainDll::AttachEvent(lua_State* L, int reference, const std::string& name, Listener listener) {
  listeners_.push_back({listener, L, reference, name});
}

void MainDll::FireEvent(const UpdaterEvent& event) {
  // By index: a listener may attach another one, which must not invalidate the walk.
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    const ListenerRecord record = listeners_[i];
    if (record.name == event.name) record.callback(record.L, record.reference, event);
  }
}

void MainDll::OnMessage(talk_base::Message* msg) {
  switch (msg->id) {
    case kProgress:
    case kPrompt:
    case kFailed:
    case kSuccess: {
      auto* event = static_cast<RunEvent*>(msg->data);
      if (event->run == updater_.get()) {  // a replaced run's events reach nobody
        if (msg->id == kProgress) FireEvent({"update_progress", event->number});
        if (msg->id == kPrompt) FireEvent({"update_prompt", 0, &event->text});
        if (msg->id == kFailed) FireEvent({"update_failed", event->number});
        if (msg->id == kSuccess) FireEvent({"update_success"});
      }
      {
        std::scoped_lock guard(calls_lock_);
        *event->answered = true;
      }
      calls_changed_.notify_all();
      break;
    }
    case kRunEnded:
      OnRunEnded(static_cast<talk_base::TypedMessageData<OrvaneUpdater*>*>(msg->data)->data());
      break;
    case kQuit:
      platform::PostQuit(0);  // the message loop ends with exit code 0
      break;
    default:
      break;
  }
  delete msg->data;
}

OrvaneUpdater* MainDll::LiveRunHere() {
  const talk_base::Thread* here = talk_base::Thread::Current();
  std::scoped_lock guard(calls_lock_);
  return live_run_ != nullptr && here == live_run_ ? live_run_ : nullptr;
}

// Not a synchronous send: a run told to stop must stop waiting, and a send cannot be
// taken back once the UI thread may be the one that would have to run it.
void MainDll::CallUi(OrvaneUpdater* run, std::uint32_t id, int number, std::string text) {
  auto* event = new RunEvent(run, number, std::move(text));
  const std::shared_ptr<bool> answered = event->answered;
  ui_thread_->Post(this, id, event);
  std::unique_lock guard(calls_lock_);
  calls_changed_.wait(guard, [&] { return *answered || live_run_ != run; });
}

void MainDll::OnUpdaterProgress(int percentage) {
  if (OrvaneUpdater* run = LiveRunHere()) CallUi(run, kProgress, percentage, {});
}

void MainDll::OnUpdaterPrompt(const std::string& text) {
  if (OrvaneUpdater* run = LiveRunHere()) CallUi(run, kPrompt, 0, text);
}

void MainDll::OnUpdaterSuccess() {
  if (OrvaneUpdater* run = LiveRunHere()) ui_thread_->Post(this, kSuccess, new RunEvent(run, 0, {}));
}

void MainDll::OnUpdaterState(OrvaneUpdater::State state) {
  OrvaneUpdater* run = LiveRunHere();
  if (run == nullptr) return;
  int before = 0;
  if (failures_.compare_exchange_strong(before, 1)) {
    run->Retry(state);  // the run that failed, on its own thread
    return;
  }
  CallUi(run, kFailed, state, {});
}

// Posted even for a run that is no longer live: the UI thread frees it on this notice.
void MainDll::OnUpdaterEnded(OrvaneUpdater* run) {
  ui_thread_->Post(this, kRunEnded, new talk_base::TypedMessageData<OrvaneUpdater*>(run));
}

void MainDll::RestartMainProgram() {
  if (main_exe_path_.empty()) return;
  auto process = platform::Process::Start({main_exe_path_, "-auto"});
  if (!process.ok()) LOG(LS_ERROR) << "Failed to restart orvane, errno " << process.status().code();
}

}  // namespace updater
