#include "updater/MainDll.h"

#include "platform/message_loop.h"
#include "platform/process.h"
#include "talk_base/MessageData.h"
#include "talk_base/PathName.h"
#include "talk_base/Thread.h"
#include "talk_base/logging.h"

namespace updater {

namespace {

enum : std::uint32_t { kProgress = 1, kPrompt = 2, kFailed = 3, kSuccess = 4, kQuit = 5 };

MainDll* g_instance = nullptr;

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
  updater_.reset();  // joins the updater's thread; its sends to us fail from now on
}

void MainDll::StartUpdater() {
  auto updater = std::make_unique<OrvaneUpdater>(server_url_, InstallFolderOf(main_exe_path_), latest_version_,
                                                 request_version_);
  updater_.swap(updater);
  updater.reset();  // the previous run, joined before the new one starts
  updater_->SignalState.Connect(this, &MainDll::OnUpdaterState);
  updater_->SignalSuccess.Connect(this, &MainDll::OnUpdaterSuccess);
  updater_->SignalProgress.Connect(this, &MainDll::OnUpdaterProgress);
  updater_->SignalPrompt.Connect(this, &MainDll::OnUpdaterPrompt);
  updater_->Start();
}

void MainDll::RetryUpdater(int step) {
  if (updater_) updater_->Retry(step);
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
      FireEvent({"update_progress", static_cast<talk_base::TypedMessageData<int>*>(msg->data)->data()});
      break;
    case kPrompt: {
      const std::string& text = static_cast<talk_base::TypedMessageData<std::string>*>(msg->data)->data();
      FireEvent({"update_prompt", 0, &text});
      break;
    }
    case kFailed:
      FireEvent({"update_failed", static_cast<talk_base::TypedMessageData<int>*>(msg->data)->data()});
      break;
    case kSuccess:
      FireEvent({"update_success"});
      break;
    case kQuit:
      platform::PostQuit(0);  // the message loop ends with exit code 0
      break;
    default:
      break;
  }
  delete msg->data;
}

void MainDll::OnUpdaterProgress(int percentage) {
  auto* data = new talk_base::TypedMessageData<int>(percentage);
  if (!ui_thread_->Send(this, kProgress, data)) delete data;  // a refused send leaves it with us
}

void MainDll::OnUpdaterPrompt(const std::string& text) {
  auto* data = new talk_base::TypedMessageData<std::string>(text);
  if (!ui_thread_->Send(this, kPrompt, data)) delete data;
}

void MainDll::OnUpdaterSuccess() { ui_thread_->Post(this, kSuccess); }

void MainDll::OnUpdaterState(OrvaneUpdater::State state) {
  if (failures_ < 1) {
    ++failures_;
    updater_->Retry(state);
    return;
  }
  auto* data = new talk_base::TypedMessageData<int>(state);
  if (!ui_thread_->Send(this, kFailed, data)) delete data;
}

void MainDll::RestartMainProgram() {
  if (main_exe_path_.empty()) return;
  auto process = platform::Process::Start({main_exe_path_, "-auto"});
  if (!process.ok()) LOG(LS_ERROR) << "Failed to restart orvane, errno " << process.status().code();
}

}  // namespace updater
