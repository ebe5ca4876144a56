#include "client/OimPump.h"

#include "client/AsyncSocket.h"
#include "client/OimClient.h"
#include "client/OimLoginSettings.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageQueue.h"

OimPump::OimPump(OimPumpNotify* notify, talk_base::MessageQueue* queue, OimLoginListener* listener)
    : notify_(notify), listener_(listener), queue_(queue) {
  NewClient();
}

OimPump::~OimPump() {
  // The runner's destructor aborts and deletes the client; its signal must not reach a
  // pump that is already half gone.
  if (client_ != nullptr) {
    client_->SignalClientDestroyed.Disconnect(this);
    // The runner deletes only the tasks it was given to run: a client that never logged
    // in is ours to delete.
    if (!client_started_) delete client_;
  }
  client_ = nullptr;
}

void OimPump::NewClient() {
  client_ = new OimClient(this);  // the runner deletes it once it is done
  client_started_ = false;
  client_->SignalClientDestroyed.Connect(this, &OimPump::OnClientDestroyed);
}

void OimPump::OnClientDestroyed(OimClient* client) {
  if (client_ == client) client_ = nullptr;
}

// A closed client is finished even before the runner wakes it: the close is signalled
// first, and a reconnect from that signal must not wait for the old socket to go.
bool OimPump::HasLiveClient() { return client_ != nullptr && !client_->IsDone() && !client_->IsClosed(); }

void OimPump::DoLogin(const OimLoginSettings& settings, std::unique_ptr<AsyncSocket> socket) {
  if (client_started_ && HasLiveClient()) {
    LOG(LS_INFO) << "transfer server login already under way";
    return;
  }
  OnStateChange(1);
  if (!HasLiveClient()) return;
  client_->SignalStateChange.Disconnect(this);
  client_->SignalStateChange.Connect(this, &OimPump::OnStateChange);
  client_->Connect(settings, std::move(socket), listener_);
  queue_->PostDelayed(kLoginWatchDelayMs, this, kLoginWatchMessage);
  client_started_ = true;
  client_->Start();
}

void OimPump::Reconnect(const OimLoginSettings& settings, std::unique_ptr<AsyncSocket> socket) {
  LOG(LS_INFO) << "Begin start reconnect transfer server....";
  LOG(LS_VERBOSE) << "client_ pointer is : " << static_cast<const void*>(client_);
  if (!HasLiveClient()) {
    // A finished client the runner has not swept yet is aborted, so it leaves no tasks.
    if (client_ != nullptr) {
      client_->SignalStateChange.Disconnect(this);
      client_->SignalClientDestroyed.Disconnect(this);
    }
    NewClient();
  }
  DoLogin(settings, std::move(socket));
}

void OimPump::DoDisconnect() {
  if (HasLiveClient()) {
    LOG(LS_INFO) << "All child tasks are not done...";
    client_->Disconnect();
  }
  OnStateChange(4);
}

void OimPump::OnStateChange(int state) {
  if (state == last_state_) return;
  last_state_ = state;
  notify_->OnStateChange(state);
}

void OimPump::WakeTasks() {
  if (wake_posted_) return;
  wake_posted_ = true;
  queue_->Post(this, kRunTasksMessage);
}

void OimPump::OnTimeoutChange() {
  queue_->Clear(this, kTimeoutMessage);
  const int delay_ms = MillisecondsToNextTimeout();
  if (delay_ms >= 0) queue_->PostDelayed(delay_ms, this, kTimeoutMessage);
}

void OimPump::OnMessage(talk_base::Message* msg) {
  delete msg->data;
  if (msg->id == kRunTasksMessage) wake_posted_ = false;
  RunTasks();
  // The queue keeps whole milliseconds and the tasks a finer clock, so the timer may
  // come a fraction before the time-out it was armed for. Nothing has timed out then,
  // the runner sees no change to report, and without a new timer that task would wait
  // for ever.
  if (msg->id == kTimeoutMessage) OnTimeoutChange();
}
