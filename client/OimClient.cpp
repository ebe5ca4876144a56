/*
 * Joins one socket to one protocol engine. Private forwards the socket's signals to the engine and
 * serves as the engine's session and output handler, writing its bytes to the socket. Connect
 * attaches the socket and builds a new engine with its login task. Run as a task, the client goes
 * from start to START_LOGIN, where the socket connects. It then blocks in the response state until
 * the engine is gone or closed. Disconnect aborts, closes the engine and retires the socket.
 * ReportClosed signals the close once per connection.
 */
#include "client/OimClient.h"

#include <vector>

#include "client/AsyncSocket.h"
#include "client/OimEngineImpl.h"
#include "client/OimLoginSettings.h"
#include "client/OimTask.h"
#include "client/TransServerLoginTask.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"

class OimClient::Private : public sigslot::has_slots<>, public OimSessionHandler, public OimOutputHandler {
 public:
  explicit Private(OimClient* client) : client_(client) {}
  ~Private() override {
    Retire();  // no socket event may reach a half-destroyed client
    retired_.clear();
    engine_.reset();
  }

  void Attach(std::unique_ptr<AsyncSocket> socket) {
    socket_ = std::move(socket);
    socket_->SignalConnected.Connect(this, &Private::OnSocketConnected);
    socket_->SignalRead.Connect(this, &Private::OnSocketRead);
    socket_->SignalClosed.Connect(this, &Private::OnSocketClosed);
    socket_->SignalCloseEvent.Connect(this, &Private::OnSocketCloseEvent);
  }

  // The socket may be inside one of its own events when the link lets go of it, so it
  // is kept until the client itself goes.
  void Retire() {
    if (socket_ == nullptr) return;
    socket_->SignalConnected.Disconnect(this);
    socket_->SignalRead.Disconnect(this);
    socket_->SignalClosed.Disconnect(this);
    socket_->SignalCloseEvent.Disconnect(this);
    retired_.push_back(std::move(socket_));
  }

  // A close goes through ReportClosed so listeners hear it once. Wake is skipped once the
  // destructor has cleared valid_.
  void OnStateChange(int state) override {
    if (state == OimEngine::STATE_CLOSED) {
      client_->ReportClosed();
    } else {
      client_->SignalStateChange(state);
    }
    if (client_->valid_) client_->Wake();
  }

  // Returns 0 when written. Otherwise it returns the socket's error number, or -1 with no socket
  // or no recorded error.
  int WriteOutput(const std::uint8_t* bytes, std::size_t length) override {
    if (socket_ == nullptr) return -1;
    if (socket_->Write(bytes, length)) return 0;
    return socket_->GetError() != 0 ? socket_->GetError() : -1;
  }

  void CloseConnection() override {
    LOG(LS_INFO) << "Engine socket will be closed";
    if (socket_ != nullptr) socket_->Close();
  }

  void OnSocketConnected() {
    LOG(LS_INFO) << "Connect transfer server sucess...";
    if (engine_ != nullptr) engine_->Connect();
  }

  // Reads 4096-byte blocks until the socket has no more. It stops if HandleInput led to the socket
  // being retired or replaced, since reading would then touch another socket; only that case
  // reaches the log line.
  void OnSocketRead() {
    std::uint8_t buffer[4096];
    AsyncSocket* reading = socket_.get();
    while (socket_ != nullptr && socket_.get() == reading) {
      std::size_t count = 0;
      if (!socket_->Read(buffer, sizeof(buffer), &count) || count == 0) return;
      if (engine_ != nullptr) engine_->HandleInput(buffer, count);
    }
    LOG(LS_ERROR) << "socket_ already reset";
  }

  void OnSocketClosed() {
    // A close without an error number takes it from the socket, then follows the same path as a
    // close event.
    const int error = socket_ != nullptr ? socket_->GetError() : 0;
    LOG(LS_INFO) << "socket_->GetError() = " << talk_base::ErrorNumberText(error);
    OnSocketCloseEvent(error);
  }

  void OnSocketCloseEvent(int error) {
    LOG(LS_INFO) << "socket_->GetError() = " << talk_base::ErrorNumberText(error);
    if (engine_ != nullptr) engine_->ConnectionClosed(error);
  }

  OimClient* client_;  // back pointer: the client owns this part
  std::unique_ptr<OimEngineImpl> engine_;
  std::unique_ptr<AsyncSocket> socket_;
  std::vector<std::unique_ptr<AsyncSocket>> retired_;
  talk_base::SocketAddress server_;
  bool closed_reported_ = false;
};

OimClient::OimClient(talk_base::TaskParent* parent)
    : OimTaskParentInterface(parent), d_(std::make_unique<Private>(this)) {}

// valid_ is cleared first so engine state changes during teardown do not wake the task. Listeners
// hear of the destruction only after the parts are gone.
OimClient::~OimClient() {
  valid_ = false;
  d_.reset();
  SignalClientDestroyed(this);
}

// Returns 1 without a socket and 2 while one is still attached (until Disconnect retires it);
// otherwise 0 with a fresh engine and a cleared close report.
int OimClient::Connect(const OimLoginSettings& settings, std::unique_ptr<AsyncSocket> socket,
                       OimLoginListener* listener) {
  if (socket == nullptr) return 1;
  if (d_->socket_ != nullptr) return 2;
  d_->Attach(std::move(socket));
  d_->closed_reported_ = false;
  d_->server_ = settings.server;
  d_->engine_ = std::make_unique<OimEngineImpl>();
  d_->engine_->SetSessionHandler(d_.get());
  d_->engine_->SetOutputHandler(d_.get());
  d_->engine_->SetUser(settings.user_id);
  d_->engine_->SetAuthText(settings.auth_text);
  d_->engine_->SetLoginFlag(settings.login_flag);
  d_->engine_->SetLoginTask(new TransServerLoginTask(d_->engine_.get(), listener));
  return 0;
}

// Returns 2 when there is no socket to let go of.
int OimClient::Disconnect() {
  if (d_->socket_ == nullptr) {
    LOG(LS_INFO) << "Eigine socket has been reseted...";
    return 2;
  }
  Abort();
  if (d_->engine_ != nullptr) d_->engine_->Disconnect();
  d_->Retire();
  return 0;
}

OimEngineImpl* OimClient::engine() { return d_->engine_.get(); }

int OimClient::GetState() {
  return d_->engine_ != nullptr ? d_->engine_->GetState() : OimEngine::STATE_NONE;
}

const std::uint64_t& OimClient::GetUser() {
  // Static, so the returned reference stays valid without an engine.
  static const std::uint64_t kNoUser = 0;
  return d_->engine_ != nullptr ? d_->engine_->GetUser() : kNoUser;
}

std::uint32_t OimClient::NextSequence() {
  return d_->engine_ != nullptr ? d_->engine_->NextSequence() : 0;
}

int OimClient::SendPacket(const Packet* packet) {
  if (d_->engine_ == nullptr) return OimEngine::RETURN_BAD_STATE;
  return d_->engine_->SendPacket(packet);
}

int OimClient::AddOimTask(OimTask* task, int level) {
  if (d_->engine_ == nullptr) return OimEngine::RETURN_BAD_STATE;
  return d_->engine_->AddPacketHandler(task, level);
}

int OimClient::RemoveOimTask(OimTask* task) {
  if (d_->engine_ == nullptr) return OimEngine::RETURN_BAD_ARGUMENT;
  return d_->engine_->RemovePacketHandler(task);
}

bool OimClient::IsClosed() const {
  return d_->closed_reported_ || (d_->engine_ != nullptr && d_->engine_->GetState() == OimEngine::STATE_CLOSED);
}

void OimClient::ReportClosed() {
  if (d_->closed_reported_) return;
  d_->closed_reported_ = true;
  // While listeners run, ProcessResponse stays blocked, so the task cannot finish in the middle of
  // the emission.
  delivering_signal_ = true;
  SignalStateChange(OimEngine::STATE_CLOSED);
  SignalDisconnected();
  delivering_signal_ = false;
}

std::string OimClient::StateName(int state) {
  if (state == STATE_PRE_LOGIN) return "PRE_LOGIN";
  if (state == STATE_START_LOGIN) return "START_LOGIN";
  return OimTaskParentInterface::StateName(state);
}

int OimClient::RunStateStep(int state) {
  if (state == STATE_PRE_LOGIN) return STATE_START_LOGIN;
  if (state != STATE_START_LOGIN) return OimTaskParentInterface::RunStateStep(state);
  if (d_->socket_ == nullptr) {
    LOG(LS_ERROR) << "socket_ already reset";
    return STATE_DONE;
  }
  // A started connect waits in the response state. A refused one is reported as closed and ends
  // the task with an error.
  if (d_->socket_->Connect(d_->server_)) return STATE_RESPONSE;
  ReportClosed();
  return STATE_ERROR;
}

int OimClient::ProcessStart() {
  if (d_->socket_ != nullptr) return STATE_START_LOGIN;
  LOG(LS_ERROR) << "socket_ already reset";
  // Without a socket this goes straight to the response state, which ends the task once no open
  // engine remains.
  return STATE_RESPONSE;
}

int OimClient::ProcessResponse() {
  if (delivering_signal_) return STATE_BLOCKED;
  if (d_->engine_ != nullptr && d_->engine_->GetState() != OimEngine::STATE_CLOSED) return STATE_BLOCKED;
  LOG(LS_ERROR) << "socket_ can not user";
  return STATE_DONE;
}
