/*
 * Runs the transfer link on its own thread. Public calls from other threads post or send numbered
 * messages whose payloads carry copies of their arguments. OnMessage, on this thread, unpacks each
 * one and passes it to the pump or to a feature task, dropping it when that is gone. OnStateChange
 * records each pump state, builds and starts the tasks at login, and posts logins and closings
 * back to the loop for ReportState to signal. Task pointers are cleared through each task's
 * destruction signal, and Shutdown sends the pump's release to this thread before stopping it.
 */
#include "client/OimThread.h"

#include "client/FileTransferTask.h"
#include "client/OimBridgeTasks.h"
#include "client/OimClient.h"
#include "client/OimEngine.h"
#include "client/OimSocket.h"
#include "client/PictureChatReceiveTask.h"
#include "client/PictureChatSendTask.h"
#include "client/PingTask.h"
#include "client/TextChatReceiveTask.h"
#include "client/TextChatSendTask.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"

namespace {

// One peer id with a 32-bit value, shared by the assist-reply and audio-command requests.
struct PeerNote {
  std::uint64_t peer_id = 0;
  std::uint32_t value = 0;
};

// Holds copies of PostPictureResult's arguments, so the guid lives until the link thread handles
// the message.
struct PictureResult {
  std::uint64_t receiver_id = 0;
  std::string guid;
  bool sent = false;
};

using Bytes = std::vector<std::uint8_t>;

}  // namespace

OimThread::OimThread() {
  LOG(LS_INFO) << "initialization pump...";
  // This object serves as the pump's notify target, its message queue and its login listener, so
  // state changes, runner messages and login news all arrive here.
  pump_ = std::make_unique<OimPump>(this, this, this);
}

OimThread::~OimThread() {
  LOG(LS_INFO) << "deinitialization pump...";
  Shutdown();
  pump_.reset();
}

void OimThread::Shutdown() {
  // Set first, so a state report that is still queued, or is reached while the shutdown runs, is
  // dropped by ReportState.
  retired_.store(true);
  // The pump, its client, socket and tasks belong to this thread: they go there, while
  // it still runs, so none of them is touched from the shell's thread. The send serves
  // what this thread may be sending to the caller meanwhile.
  if (started() && !IsQuitting()) Send(this, kShutdown);
  // Stop comes only after the pump is released on this thread. When the thread never started or is
  // already quitting, the send is skipped and the destructor releases the pump.
  Stop();
}

void OimThread::SetPingTimings(std::uint32_t period_ms, std::uint32_t timeout_ms) {
  ping_period_ms_ = period_ms;
  ping_timeout_ms_ = timeout_ms;
}

// Each payload is allocated here and travels with the message; OnMessage frees it whichever branch
// runs.
void OimThread::Login(const OimLoginSettings& settings) { Post(this, kLogin, new LoginData(settings)); }

void OimThread::Disconnect() { Post(this, kDisconnect); }

void OimThread::Reconnect(const OimLoginSettings& settings) { Post(this, kReconnect, new LoginData(settings)); }

void OimThread::RequestOfflineMessage() { Post(this, kRequestOffline); }

void OimThread::PostRemoteAssist(std::uint64_t peer_id) {
  Post(this, kRemoteAssist, new talk_base::TypedMessageData<std::uint64_t>(peer_id));
}

void OimThread::PostRemoteAssistNote(std::uint64_t peer_id, std::uint32_t answer) {
  Post(this, kRemoteAssistNote, new talk_base::TypedMessageData<PeerNote>(PeerNote{peer_id, answer}));
}

void OimThread::PostAudioNote(std::uint64_t peer_id, std::uint32_t value) {
  Post(this, kAudioNote, new talk_base::TypedMessageData<PeerNote>(PeerNote{peer_id, value}));
}

void OimThread::SendCustomerChat(const lua::CustomerChat& chat) {
  Post(this, kCustomerChat, new talk_base::TypedMessageData<lua::CustomerChat>(chat));
}

// The bytes are copied into the message, so the caller's span may end as soon as the call returns.
void OimThread::PostFileNote(std::span<const std::uint8_t> offer) {
  Post(this, kFileNote, new talk_base::TypedMessageData<Bytes>(Bytes(offer.begin(), offer.end())));
}

void OimThread::PostPictureNote(std::span<const std::uint8_t> note) {
  Post(this, kPictureNote, new talk_base::TypedMessageData<Bytes>(Bytes(note.begin(), note.end())));
}

void OimThread::PostPictureResult(std::uint64_t receiver_id, const std::string& guid, bool sent) {
  Post(this, kPictureResult, new talk_base::TypedMessageData<PictureResult>(PictureResult{receiver_id, guid, sent}));
}

bool OimThread::SendTextChat(const lua::OrvaneChatTextMsg& message) {
  auto* data = new talk_base::TypedMessageData<lua::OrvaneChatTextMsg>(message);
  // Send waits until OnMessage has taken and freed the payload. True therefore means only that the
  // message was handled: a text dropped because the link is not logged in still returns true.
  if (Send(this, kSendText, data)) return true;
  delete data;  // refused before it ran: still ours
  return false;
}

OimClient* OimThread::GetPumpClient() { return pump_ != nullptr ? pump_->GetClient() : nullptr; }

void OimThread::StartLogin(const OimLoginSettings& settings, bool reconnect) {
  // A finished client is gone: logging in again needs a new one, whichever message asked.
  if (reconnect || !pump_->HasLiveClient()) {
    // Each login gets a fresh socket; family 0 selects IPv4 in OimSocket.
    pump_->Reconnect(settings, std::make_unique<OimSocket>(0));
  } else {
    pump_->DoLogin(settings, std::make_unique<OimSocket>(0));
  }
}

void OimThread::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::MessageData> data(msg->data);  // every payload is freed here
  // The shutdown runs as a send, ahead of requests posted before it: what comes after
  // it finds no link and is dropped.
  if (pump_ == nullptr) return;
  // State reports skip the open check and the switch; ReportState's retired_ test is their only
  // gate.
  if (msg->id == kStateReport) {
    ReportState(static_cast<talk_base::TypedMessageData<int>*>(data.get())->data());
    return;
  }
  // Read once per message. Text, offline and customer-chat requests go out only when logged in
  // (3). Assist, audio, file and picture requests go to their task whenever that task exists.
  const bool open = login_state_.load() == OimEngine::STATE_OPEN;
  switch (msg->id) {
    case kLogin:
    case kReconnect:
      StartLogin(static_cast<LoginData*>(data.get())->settings, msg->id == kReconnect);
      break;
    case kDisconnect:
      pump_->DoDisconnect();
      break;
    case kSendText: {
      const auto& text = static_cast<talk_base::TypedMessageData<lua::OrvaneChatTextMsg>*>(data.get())->data();
      if (open && text_send_task_ != nullptr) {
        // date is sent as its low and then its high 32-bit word; for example, 0x0000000500000007
        // goes as 7, then 5.
        text_send_task_->SendText(text.first_id, text.text, static_cast<std::uint32_t>(text.date),
                                  static_cast<std::uint32_t>(text.date >> 32), static_cast<std::uint32_t>(text.message_type));
      }
      break;
    }
    case kRequestOffline:
      LOG(LS_INFO) << "Request transfer server offline message....";
      if (open && text_send_task_ != nullptr) text_send_task_->RequestOffline();
      break;
    case kRemoteAssist: {
      const auto peer = static_cast<talk_base::TypedMessageData<std::uint64_t>*>(data.get())->data();
      if (assist_task_ != nullptr) assist_task_->SendAssistApply(peer);
      break;
    }
    case kRemoteAssistNote: {
      const auto& note = static_cast<talk_base::TypedMessageData<PeerNote>*>(data.get())->data();
      if (assist_task_ != nullptr) assist_task_->SendAssistReply(note.peer_id, note.value);
      break;
    }
    case kAudioNote: {
      const auto& note = static_cast<talk_base::TypedMessageData<PeerNote>*>(data.get())->data();
      if (audio_task_ != nullptr) audio_task_->SendCommand(note.peer_id, note.value);
      break;
    }
    case kCustomerChat: {
      const auto& chat = static_cast<talk_base::TypedMessageData<lua::CustomerChat>*>(data.get())->data();
      if (open && text_send_task_ != nullptr) text_send_task_->SendCustomerText(chat.peer_id, chat.text);
      break;
    }
    case kFileNote: {
      const auto& offer = static_cast<talk_base::TypedMessageData<Bytes>*>(data.get())->data();
      if (file_task_ != nullptr) file_task_->SendFileNote(offer);
      break;
    }
    case kPictureNote: {
      const auto& note = static_cast<talk_base::TypedMessageData<Bytes>*>(data.get())->data();
      if (file_task_ != nullptr) file_task_->SendPictureNote(note);
      break;
    }
    case kPictureResult: {
      const auto& result = static_cast<talk_base::TypedMessageData<PictureResult>*>(data.get())->data();
      if (picture_send_task_ != nullptr) picture_send_task_->SendPictureResult(result.receiver_id, result.guid, result.sent);
      break;
    }
    case kShutdown:
      // Releasing the pump ends the link on this thread; from then on every message returns at the
      // pump_ check above.
      pump_.reset();
      break;
    default:
      break;
  }
}

void OimThread::OnStateChange(int state) {
  // Stored first, so GetLoginState on other threads and the open test in OnMessage already see the
  // new state, including while CreateTasks runs.
  login_state_.store(state);
  switch (state) {
    case 0:
      LOG(LS_INFO) << "null status.. transfer server";
      break;
    case 1:
      LOG(LS_INFO) << "connecting... transfer server";
      break;
    case 2:
      LOG(LS_INFO) << "logging in... transfer server";
      break;
    case 3:
      LOG(LS_INFO) << "loggin transfer server success...";
      // The tasks are built here, inside the client's own call, right after the state reads 3, so
      // a request handled afterwards finds the link open and its task present.
      CreateTasks();
      // Only states 3 and 4 reach the listeners, and only through this posted report; states 0 to
      // 2 are just logged.
      Post(this, kStateReport, new talk_base::TypedMessageData<int>(state));
      break;
    case 4:
      LOG(LS_ERROR) << "transfer server disconnnect";
      Post(this, kStateReport, new talk_base::TypedMessageData<int>(state));
      break;
    default:
      break;
  }
}

// A state change arrives deep inside the client's own calls. Its listeners may send to
// another thread, and a thread waiting in a send serves the sends made to it meanwhile,
// among them the shutdown that destroys the pump and its client: so the listeners hear
// of it from the top of the loop, where no frame of the client is left to return into.
void OimThread::ReportState(int state) {
  if (retired_.load()) return;  // a link being replaced: its news is no one's
  if (state == 3) {
    LOG(LS_INFO) << "Singal login done nServerValue=" << kLoginValue << "=============";
    SignalLoginValue(kLoginValue);
  } else if (state == 4) {
    SignalServerError(kServerNumber, 0);
  }
}


void OimThread::CreateTasks() {
  // With no client left, no tasks are made and every task pointer stays as it was.
  OimClient* client = pump_->GetClient();
  if (client == nullptr) return;
  picture_receive_task_ = new PictureChatReceiveTask(client);
  picture_send_task_ = new PictureChatSendTask(client);
  text_send_task_ = new TextChatSendTask(client);
  text_receive_task_ = new TextChatReceiveTask(client);
  file_task_ = new FileTransferTask(client);
  // The ping task takes the period and time-out from SetPingTimings, which are 20000 and 5000 ms
  // unless changed.
  ping_task_ = new PingTask(client, this, ping_period_ms_, ping_timeout_ms_);
  if (bridge_factory_ != nullptr) {
    assist_task_ = bridge_factory_->NewRemoteAssistTask(client);
    audio_task_ = bridge_factory_->NewAudioTask(client);
  }
  ping_task_->SignalTimeout.Connect(this, &OimThread::OnPingTimeout);
  OimTask* tasks[] = {picture_receive_task_, picture_send_task_, text_send_task_, text_receive_task_,
                      file_task_,            ping_task_,         assist_task_,    audio_task_};
  // Slot i of tasks, of tracked_ and of the switch in OnTaskDestroyed must all name the same task;
  // reordering only one of them would clear the wrong pointer.
  for (std::size_t i = 0; i < kTaskSlots; ++i) {
    tracked_[i] = tasks[i];
    // Without a factory the two bridge slots are null. They are still written into tracked_, which
    // clears any earlier entry there.
    if (tasks[i] == nullptr) continue;
    tasks[i]->SignalTaskDestroyed.Connect(this, &OimThread::OnTaskDestroyed);
    tasks[i]->Start();
  }
  text_send_task_->SignalSendFailed.Connect(this, &OimThread::OnTextSendFailed);
  text_send_task_->SignalCustomerChat.Connect(this, &OimThread::OnCustomerChat);
  text_receive_task_->SignalTextMessage.Connect(this, &OimThread::OnTextMessage);
  picture_receive_task_->SignalPictureDone.Connect(this, &OimThread::OnPictureDone);
  picture_receive_task_->SignalPictureNote.Connect(this, &OimThread::OnPictureNote);
  file_task_->SignalFileOffer.Connect(this, &OimThread::OnFileOffer);
  file_task_->SignalFileNotice.Connect(this, &OimThread::OnFileNotice);
}

void OimThread::OnTaskDestroyed(OimTask* task) {
  // Compared through the base pointers kept while the tasks were whole: the derived
  // parts of this one are already gone.
  for (std::size_t i = 0; i < kTaskSlots; ++i) {
    // Tasks that were never created leave their slot null, and a destroyed task's pointer is never
    // null, so such slots never match.
    if (tracked_[i] != task) continue;
    tracked_[i] = nullptr;
    switch (i) {
      case 0: picture_receive_task_ = nullptr; break;
      case 1: picture_send_task_ = nullptr; break;
      case 2: text_send_task_ = nullptr; break;
      case 3: text_receive_task_ = nullptr; break;
      case 4: file_task_ = nullptr; break;
      case 5: ping_task_ = nullptr; break;
      case 6: assist_task_ = nullptr; break;
      // default stands for slot 7, the audio task, because i stays below kTaskSlots (8).
      default: audio_task_ = nullptr; break;
    }
  }
}

// Only forwards the time-out; nothing here touches the link or the other tasks.
void OimThread::OnPingTimeout() {
  LOG(LS_VERBOSE) << "ping task timeout ...";
  SignalPingTimeout();
}
