// The client thread object: its connections and services, the status machine's one
// step function, and the messages it runs on its own thread and on the UI thread.
#include "app/main_object/LoginSession.h"

#include <memory>
#include <thread>

#include "app/main_object/OvLogin.h"
#include "app/main_object/current_login.h"
#include "app/services/ChatSinks.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "app/shell/BuildConfig.h"
#include "app/store/OrvaneDiscussStore.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "client/OimThread.h"
#include "platform/ipv4.h"
#include "talk_base/MessageData.h"
#include "talk_base/helpers.h"
#include "talk_base/logging.h"

namespace {

constexpr int kMainServerEntry = 1;
constexpr int kGroupServerEntry = 3;
constexpr int kEnterpriseServerEntry = 4;
constexpr int kDiscussServerEntry = 5;

constexpr std::uint32_t kAllowed[][2] = {{0, 1}, {1, 1}, {1, 2}, {1, 5}, {2, 3},
                                         {2, 5}, {3, 4}, {3, 5}, {4, 5}, {5, 1}};

std::unique_ptr<OvServer> MakeServer(const BuildConfig& config, int entry, const ClientTimings& timings) {
  const std::uint32_t address = platform::ResolveHostIPv4(config.Address(entry).c_str());
  auto server = std::make_unique<OvServer>(address, config.Port(entry), entry);
  server->SetKeepAliveIntervalMs(timings.keep_alive_ms);
  server->SetKeepAliveAnswerTimeoutMs(timings.keep_alive_answer_timeout_ms);
  return server;
}

bool Allowed(std::uint32_t from, std::uint32_t to) {
  for (const auto& pair : kAllowed) {
    if (pair[0] == from && pair[1] == to) return true;
  }
  return false;
}

}  // namespace

LoginSession::LoginSession(MainDll* owner) : owner_(owner), options_(owner->client_options()) {
  LOG(LS_INFO) << "Client initialization...";
  const BuildConfig& directory = owner_->server_directory();
  const ClientTimings& timings = options_.timings;
  links_.main_server = MakeServer(directory, kMainServerEntry, timings);
  links_.group_server = MakeServer(directory, kGroupServerEntry, timings);
  links_.enterprise_server = MakeServer(directory, kEnterpriseServerEntry, timings);
  links_.discuss_server = MakeServer(directory, kDiscussServerEntry, timings);
  for (OvServer* server : {links_.main_server.get(), links_.group_server.get(), links_.enterprise_server.get(),
                           links_.discuss_server.get()}) {
    server->SignalError.Connect(this, &LoginSession::ServerNo);
  }
  OrvaneSqlite& store = Store();
  user_store_ = std::make_unique<OrvaneUserStore>(store);
  group_store_ = std::make_unique<OrvaneGroupStore>(store);
  enterprise_store_ = std::make_unique<OrvaneEnterpriseStore>(store);
  discuss_store_ = std::make_unique<OrvaneDiscussStore>(store);
  OvServer* main = links_.main_server.get();
  ChatSinks* chat = options_.chat_sinks.get();
  links_.user_service = std::make_unique<UserService>(main, owner_, user_store_.get(), chat);
  links_.user_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.user_service->SignalSessionKey.Connect(this, &LoginSession::OnMainServerAuthenticated);
  links_.user_service->SignalExperience.Connect(this, &LoginSession::OnGuestAccount);
  links_.group_service =
      std::make_unique<GroupService>(main, links_.group_server.get(), owner_, group_store_.get(), chat);
  links_.group_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.enterprise_service = std::make_unique<EnterpriseService>(main, links_.enterprise_server.get(), owner_,
                                                                  enterprise_store_.get(), chat);
  links_.enterprise_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.discuss_service =
      std::make_unique<DiscussService>(main, links_.discuss_server.get(), owner_, discuss_store_.get(), chat);
  links_.discuss_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.user_service->AttachToConnection();
  links_.group_service->AttachToConnection();
  links_.enterprise_service->AttachToConnection();
  links_.discuss_service->AttachToConnection();
  user_store_->SetHolders({links_.user_service.get(), links_.group_service.get(), links_.enterprise_service.get(),
                           links_.discuss_service.get(), {}});
  owner_->SetAutoReconnect(false);
  owner_->SetLinks(&links_);
}

LoginSession::~LoginSession() {
  LOG(LS_VERBOSE) << "Enter MainDll::~Private";
  owner_->UnsetLinks(&links_);
  // A connection's receive thread may be blocked in a send to the UI thread, which is
  // this one: refuse new sends and drop the waiting ones before any thread is joined.
  going_.store(true);
  if (talk_base::Thread* ui = owner_->GetUiThread()) {
    while (ui_sends_.load() > 0) {
      ui->Clear(this);
      std::this_thread::yield();
    }
    ui->Clear(this);
  }
  // No report of a connection, service or the transfer link reaches us from here on
  // (an emission under way finishes first), and no step of ours runs while the links go.
  DisconnectSources();
  // Normally the main object took the link already and shut it down first.
  if (std::shared_ptr<OimThread> oim = TakeTransferLink()) oim->Shutdown();
  Thread::Stop();
  LOG(LS_VERBOSE) << "Leave MainDll::~Private";
}

// From each signal's side, in the lock order a connect takes (signal, then receiver).
void LoginSession::DisconnectSources() {
  for (OvServer* server : {links_.main_server.get(), links_.group_server.get(), links_.enterprise_server.get(),
                           links_.discuss_server.get()}) {
    server->SignalError.Disconnect(this);
  }
  links_.user_service->SignalLoginValue.Disconnect(this);
  links_.user_service->SignalSessionKey.Disconnect(this);
  links_.user_service->SignalExperience.Disconnect(this);
  links_.group_service->SignalLoginValue.Disconnect(this);
  links_.enterprise_service->SignalLoginValue.Disconnect(this);
  links_.discuss_service->SignalLoginValue.Disconnect(this);
  WithTransferLink([this](OimThread& oim) {
    oim.SignalLoginValue.Disconnect(this);
    oim.SignalServerError.Disconnect(this);
    oim.SignalPingTimeout.Disconnect(this);
    oim.SignalClockOffset.Disconnect(this);
  });
}

void LoginSession::LoginAction(std::uint64_t user_id, std::string_view text, int mode,
                                   UserService::PasswordForm form) {
  {
    std::scoped_lock guard(fields_mutex_);
    identity_.user_id = user_id;
    if (!text.empty()) identity_.text.assign(text.substr(0, kLoginTextSize));
    identity_.mode = mode;
    identity_.form = form;
  }
  server_value_.store(0);
  const std::string seed = std::to_string(user_id);
  talk_base::InitRandom(seed.data(), seed.size());
  login_success_.store(false);
  LOG(LS_INFO) << "Login action... status=STATUS_CHECK";
  ChangeStatus(STATUS_CHECK);
}

void LoginSession::UserStop() {
  stopped_.store(true);
  // A reconnect waiting for its turn is cancelled; one under way ends at its next step.
  Clear(this, kReconnect);
  Clear(this, kConnectTimeout);
  if (status_.load() == STATUS_CLOSED) return;
  owner_->SetAutoReconnect(false);
  ChangeStatus(STATUS_CLOSED);
}

void LoginSession::SetStatus(std::uint32_t status) {
  status_.store(status);
  owner_->SetClientStatus(status);
}

OrvaneSqlite& LoginSession::Store() const {
  return options_.store != nullptr ? *options_.store : OrvaneSqlite::instance();
}

talk_base::Thread* LoginSession::StepThread() {
  talk_base::Thread* current = talk_base::Thread::Current();
  return current != nullptr ? current : this;
}

std::uint32_t LoginSession::ChangeStatus(std::uint32_t status) {
  const std::uint32_t current = status_.load();
  LOG(LS_INFO) << "Client status : " << current << "=================>" << status;
  if (!Allowed(current, status)) LOG(LS_ERROR) << "Illeg state";
  switch (status) {
    case STATUS_NULL:
      LOG(LS_INFO) << "Client null status...";
      break;
    case STATUS_CHECK:
      LOG(LS_INFO) << "Check local network hardware...";
      StepThread()->Post(this, kNetworkCheck);
      owner_->SetAutoReconnect(true);
      break;
    case STATUS_LOGIN:
      LOG(LS_INFO) << "Start Login remote server...";
      StepThread()->Post(this, GetCurrentUserId() != 0 ? kLogin : kGuestLogin);
      break;
    case STATUS_LOGINING:
      LOG(LS_INFO) << "Client is Logining...";
      Post(this, kServersLogin);
      break;
    case STATUS_OK:
      LOG(LS_INFO) << "Client is ok...";
      Send(this, kLoginComplete);
      PostToUi(kUiLoginDone);
      if (login_success_.load()) {
        Clear(this, kConnectTimeout);
        PostToUi(kUiNetRecovery);
      } else {
        ClearLoginTimeout();
        login_success_.store(true);
      }
      LOG(LS_SENSITIVE) << "The operations about logining are done successfully!";
      break;
    case STATUS_CLOSED:
      LOG(LS_INFO) << "Client is closed. Maybe it occur some error...";
      Send(this, kClose);
      LOG(LS_INFO) << "-----------------------------------------------" << "m_bAutoReconnect = "
                   << owner_->auto_reconnect();
      if (login_success_.load()) {
        Clear(this, kReconnect);
        if (stopped_.load()) break;
        PostDelayed(options_.timings.reconnect_delay_ms, this, kReconnect);
      } else if (owner_->GetUiThread() != nullptr) {
        PostToUi(kUiConnectTimeout);
      }
      break;
    default:
      break;
  }
  // The owner's copy is written with the status itself: a copy taken here could be
  // older than a step that another thread has run meanwhile.
  return status_.load();
}

void LoginSession::OnMessage(talk_base::Message* msg) {
  switch (msg->id) {
    case kNetworkCheck: CheckNetwork(); break;
    case kLogin: OnLogin(); break;
    case kReconnect: OnReconnect(); break;
    case kServersLogin: OnServersLogin(); break;
    case kLoginComplete: OnLoginComplete(); break;
    case kClose: OnClose(); break;
    case kLoginTimeout: OnLoginTimeout(); break;
    case kConnectTimeout: OnConnectTimeout(); break;
    case kGuestLogin: OnGetExperienceInfo(); break;
    case kServerError: CloseOnServerError(); break;
    case kServerLoginValue:
    case kTransferPingTimeout: OnReport(msg); break;
    case kUiEnterpriseLoading:
    case kUiLoginDone:
    case kUiConnectTimeout:
    case kUiNetRecovery: OnUiMessage(msg->id); break;
    default: break;
  }
}

LoginIdentity LoginSession::Identity() {
  std::scoped_lock guard(fields_mutex_);
  return identity_;
}

bool LoginSession::WithTransferLink(const std::function<void(OimThread&)>& use) {
  const std::shared_ptr<OimThread> link = CopyTransferLink();
  if (link == nullptr) return false;
  use(*link);
  return true;
}

std::shared_ptr<OimThread> LoginSession::CopyTransferLink() const {
  std::scoped_lock guard(link_mutex_);
  return oim_;
}

std::shared_ptr<OimThread> LoginSession::TakeTransferLink() {
  std::scoped_lock guard(link_mutex_);
  return std::move(oim_);
}

bool LoginSession::PostReport(std::uint32_t id, talk_base::MessageData* data) {
  if (IsCurrent()) {
    delete data;
    return false;
  }
  Post(this, id, data);
  return true;
}

void LoginSession::OnReport(talk_base::Message* msg) {
  const std::unique_ptr<talk_base::MessageData> data(msg->data);
  switch (msg->id) {
    case kServerLoginValue:
      OnServerLoginProgress(static_cast<talk_base::TypedMessageData<int>*>(data.get())->data());
      break;
    case kTransferPingTimeout: OnTransferPingTimeout(); break;
    default: break;
  }
}

bool LoginSession::SendToUi(std::uint32_t id) {
  talk_base::Thread* ui = owner_->GetUiThread();
  if (ui == nullptr) return false;
  ++ui_sends_;  // counted before the check, so the destructor's drain cannot miss us
  bool sent = false;
  if (!going_.load()) sent = ui->Send(this, id);
  --ui_sends_;
  return sent;
}

void LoginSession::PostToUi(std::uint32_t id) {
  if (talk_base::Thread* ui = owner_->GetUiThread(); ui != nullptr && !going_.load()) ui->Post(this, id);
}

void LoginSession::OnUiMessage(std::uint32_t id) {
  switch (id) {
    case kUiEnterpriseLoading:
      for (const char* name : {"WM_ENTERPRISE_MSG", "WM_ENTERPRISE_OPT_MSG", "WM_MAIN_ENTERPRISE_MSG"}) {
        owner_->FireEvent(name, "WM_ENTERPRISE_LOADING_MSG", nullptr, 0);
      }
      break;
    case kUiLoginDone:
      if (owner_->IsEnterpriseReady()) {
        if (UserService* user = owner_->GetUserService()) user->InitCustomerService();
        OvLogin::instance().FireEvent("WM_LOGIN_DONE_MSG", "WM_LOGIN_DONE_MSG", nullptr, 0);
      } else {
        owner_->SendUiMessage(6051, nullptr, 0);
      }
      break;
    case kUiConnectTimeout:
      if (login_success_.load()) {
        owner_->FireEvent("WM_CONNECT_TIMEOUT", "", nullptr, 0);
      } else {
        OvLogin::instance().FireEvent("WM_CONNECT_TIMEOUT", "", nullptr, 0);
        owner_->SetWindowTitle(kLoggedOutTitle);
      }
      break;
    case kUiNetRecovery:
      owner_->FireEvent("WM_NET_RECOVERY", "", nullptr, 0);
      break;
    default:
      break;
  }
}
