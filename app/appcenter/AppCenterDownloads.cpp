#include "app/appcenter/AppCenterDownloads.h"

#include "app/main_object/MainDll.h"
#include "app/shell/BuildConfig.h"
#include "talk_base/base/helpers.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/destroy_later.h"

AppCenterDownloads::AppCenterDownloads(int timeout_ms) : timeout_ms_(timeout_ms) {
  thread_.SetName("AppCenter", this);
}

AppCenterDownloads::~AppCenterDownloads() {
  thread_.Stop();  // the runner lets the task go on the thread before it ends
  thread_.Clear(this);
}

void AppCenterDownloads::Runner::Run(talk_base::Thread* thread) {
  thread->Run();
  owner_->task_.reset();
}

void AppCenterDownloads::Fetch(AppCenterPlaces places) {
  thread_.Post(this, kFetch, new talk_base::TypedMessageData<AppCenterPlaces>(std::move(places)));
}

void AppCenterDownloads::Cancel() { thread_.Post(this, kCancel); }

void AppCenterDownloads::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::MessageData> data(msg->data);
  task_.reset();  // a newer login's download, or a log-out, ends the one under way
  if (msg->id != kFetch) return;
  auto* places = static_cast<talk_base::TypedMessageData<AppCenterPlaces>*>(data.get());
  task_ = std::make_unique<AppCenterTask>(std::move(places->data()));
  task_->set_timeout_ms(timeout_ms_);
  task_->SignalDone.Connect(this, &AppCenterDownloads::OnTaskDone);
  task_->DownloadConfig();
}

void AppCenterDownloads::OnTaskDone() {
  ++finished_;
  // Inside the task's own signal: it goes once this thread takes messages again.
  talk_base::DestroyLater(&thread_, std::move(task_));
}

AppCenterPlaces AppCenterPlacesOfClient() {
  const MainDll* main = MainDll::GetInstance();
  const BuildConfig& directory = main != nullptr ? main->server_directory() : BuildConfig::instance();
  AppCenterPlaces places;
  places.address = directory.Address(kAppConfigAddress);
  places.data_root = talk_base::GetDataRootA();
  places.target_folder = places.data_root + "res/app";
  return places;
}
