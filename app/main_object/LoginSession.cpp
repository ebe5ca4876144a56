// The client thread object: its connections and services, the status machine's one
// step function, and the messages it runs on its own thread and on the UI thread.
#include "app/main_object/LoginSession.h"

#include <memory>

#include "app/main_object/current_login.h"
#include "app/main_object/ui_event_rows.h"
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
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"

namespace {

// Directory entries of the four connections. Each picks the host and port from BuildConfig and is
// also passed to OvServer as its third argument.
constexpr int kMainServerEntry = 1;
constexpr int kGroupServerEntry = 3;
constexpr int kEnterpriseServerEntry = 4;
constexpr int kDiscussServerEntry = 5;

// Status pairs (from, to) that ChangeStatus accepts without logging an error. A pair not listed is
// only logged and the step still runs. For example, 5 to 1 (a reconnect's new check) is listed,
// but 4 to 2 is not.
constexpr std::uint32_t kAllowed[][2] = {{0, 1}, {1, 1}, {1, 2}, {1, 5}, {2, 3},
                                         {2, 5}, {3, 4}, {3, 5}, {4, 5}, {5, 1}};

// Resolves the entry's host to an IPv4 address and builds the connection on the entry's port with
// the keep-alive timings. Keep-alive is only set here; OnLoginComplete starts it.
std::unique_ptr<OvServer> MakeServer(const BuildConfig& config, int entry, const ClientTimings& timings) {
  const std::uint32_t address = platform::ResolveHostIPv4(config.Address(entry).c_str());
  auto server = std::make_unique<OvServer>(address, config.Port(entry), entry);
  server->SetKeepAliveIntervalMs(timings.keep_alive_ms);
  server->SetKeepAliveAnswerTimeoutMs(timings.keep_alive_answer_timeout_ms);
  return server;
}

// Starts at 1 and is shared by every session in the process, so each new session's serial is
// greater than those of the sessions made before it.
std::atomic<std::uint64_t> g_next_serial{1};

// Linear scan of the ten pairs; false for any pair not listed.
bool Allowed(std::uint32_t from, std::uint32_t to) {
  for (const auto& pair : kAllowed) {
    if (pair[0] == from && pair[1] == to) return true;
  }
  return false;
}

}  // namespace

// The build order matters. The connections come first because the services take pointers to them,
// and the store adapters come before the services that use them. All four services and their
// signal connections exist before any is attached to its connection, because the user service's
// login answer fills the other three.
LoginSession::LoginSession(LoginSessionObserver& observer, ServiceHost& host, const BuildConfig& directory,
                           ClientOptions options)
    : observer_(observer), host_(host), directory_(directory), options_(std::move(options)),
      serial_(g_next_serial.fetch_add(1)) {
  LOG(LS_INFO) << "Client initialization...";
  const ClientTimings& timings = options_.timings;
  links_.main_server = MakeServer(directory, kMainServerEntry, timings);
  links_.group_server = MakeServer(directory, kGroupServerEntry, timings);
  links_.enterprise_server = MakeServer(directory, kEnterpriseServerEntry, timings);
  links_.discuss_server = MakeServer(directory, kDiscussServerEntry, timings);
  for (OvServer* server : {links_.main_server.get(), links_.group_server.get(), links_.enterprise_server.get(),
                           links_.discuss_server.get()}) {
    // Every connection's errors reach ServerNo on that connection's own thread.
    server->SignalError.Connect(this, &LoginSession::ServerNo);
  }
  // The store from the options when one is given, else the process-wide instance.
  OrvaneSqlite& store = Store();
  user_store_ = std::make_unique<OrvaneUserStore>(store);
  group_store_ = std::make_unique<OrvaneGroupStore>(store);
  enterprise_store_ = std::make_unique<OrvaneEnterpriseStore>(store);
  discuss_store_ = std::make_unique<OrvaneDiscussStore>(store);
  OvServer* main = links_.main_server.get();
  ChatSinks* chat = options_.chat_sinks.get();
  links_.user_service = std::make_unique<UserService>(main, &host_, user_store_.get(), chat);
  links_.user_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.user_service->SignalSessionKey.Connect(this, &LoginSession::OnMainServerAuthenticated);
  links_.user_service->SignalExperience.Connect(this, &LoginSession::OnGuestAccount);
  links_.group_service =
      std::make_unique<GroupService>(main, links_.group_server.get(), &host_, group_store_.get(), chat);
  links_.group_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.enterprise_service = std::make_unique<EnterpriseService>(main, links_.enterprise_server.get(), &host_,
                                                                  enterprise_store_.get(), chat);
  links_.enterprise_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.discuss_service =
      std::make_unique<DiscussService>(main, links_.discuss_server.get(), &host_, discuss_store_.get(), chat);
  links_.discuss_service->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  links_.user_service->AttachToConnection();
  links_.group_service->AttachToConnection();
  links_.enterprise_service->AttachToConnection();
  links_.discuss_service->AttachToConnection();
  // The fifth member is left empty here.
  user_store_->SetHolders({links_.user_service.get(), links_.group_service.get(), links_.enterprise_service.get(),
                           links_.discuss_service.get(), {}});
  observer_.OnAutoReconnect(false);
}

LoginSession::~LoginSession() {
  LOG(LS_VERBOSE) << "Enter MainDll::~Private";
  // No notice of ours reaches the UI from here on (the relay drops those under way, as
  // we are no longer the current session), and steps queued on the UI thread go.
  going_.store(true);
  // Drops every message for this handler still queued on the UI thread, such as a login time-out
  // or a step posted there through StepThread.
  if (talk_base::Thread* ui = observer_.UiThread()) ui->Clear(this);
  // A borrower that reached us before the main object let go finishes with the links.
  EndLends();
  // No report of a connection, service or the transfer link reaches us from here on
  // (an emission under way finishes first), and no step of ours runs while the links go.
  DisconnectSources();
  // Normally the main object took the link already and shut it down first.
  if (std::shared_ptr<OimThread> oim = TakeTransferLink()) oim->Shutdown();
  // After the body, members go in reverse declaration order. So links_ is torn down (LoginLinks'
  // order) before the store adapters, which are declared earlier.
  Thread::Stop();
  LOG(LS_VERBOSE) << "Leave MainDll::~Private";
}

// Each true must be matched by one EndLend. False after EndLends has closed lends, so no new lend
// starts once destruction waits.
bool LoginSession::BeginLend() {
  std::scoped_lock guard(lend_mutex_);
  if (lends_closed_) return false;
  ++lends_;
  return true;
}

void LoginSession::EndLend() {
  std::scoped_lock guard(lend_mutex_);
  // Only the last lend to end wakes EndLends.
  if (--lends_ == 0) lends_done_.notify_all();
}

void LoginSession::EndLends() {
  std::unique_lock<std::mutex> lock(lend_mutex_);
  lends_closed_ = true;
  // lends_closed_ is set under the same mutex that BeginLend checks, so once this wait ends no
  // lend is under way or can begin.
  lends_done_.wait(lock, [this] { return lends_ == 0; });
}

// From each signal's side, in the lock order a connect takes (signal, then receiver).
void LoginSession::DisconnectSources() {
  for (OvServer* server : {links_.main_server.get(), links_.group_server.get(), links_.enterprise_server.get(),
                           links_.discuss_server.get()}) {
    if (server != nullptr) server->SignalError.Disconnect(this);
  }
  if (UserService* user = links_.user_service.get()) {
    user->SignalLoginValue.Disconnect(this);
    user->SignalSessionKey.Disconnect(this);
    user->SignalExperience.Disconnect(this);
  }
  for (ServiceFrame* service : {static_cast<ServiceFrame*>(links_.group_service.get()),
                                static_cast<ServiceFrame*>(links_.enterprise_service.get()),
                                static_cast<ServiceFrame*>(links_.discuss_service.get())}) {
    if (service != nullptr) service->SignalLoginValue.Disconnect(this);
  }
  // Goes through a copy of the link, so a concurrent take cannot free it while its signals are
  // disconnected.
  WithTransferLink([this](OimThread& oim) {
    oim.SignalLoginValue.Disconnect(this);
    oim.SignalServerError.Disconnect(this);
    oim.SignalPingTimeout.Disconnect(this);
    oim.SignalClockOffset.Disconnect(this);
  });
}

// The identity is written whole under fields_mutex_ before anything reads it. An empty text keeps
// the previous one, and a longer one is cut to kLoginTextSize bytes.
void LoginSession::LoginAction(std::uint64_t user_id, std::string_view text, int mode,
                                   UserService::PasswordForm form) {
  {
    std::scoped_lock guard(fields_mutex_);
    identity_.user_id = user_id;
    if (!text.empty()) identity_.text.assign(text.substr(0, kLoginTextSize));
    identity_.mode = mode;
    identity_.form = form;
  }
  // The process-wide id is ours to publish: every reader outside the login sees the
  // user this session logs in (0 for a guest until the server gives an account).
  SetCurrentUserId(user_id);
  // Clears the server mask so OnServerLoginProgress starts from nothing. The random generator is
  // seeded with the decimal user id; user 12345 seeds with the five bytes "12345".
  server_value_.store(0);
  const std::string seed = std::to_string(user_id);
  talk_base::InitRandom(seed.data(), seed.size());
  // Cleared so the login steps take the first-login path (UserLogin, Login) instead of
  // ReconnectProc.
  login_success_.store(false);
  LOG(LS_INFO) << "Login action... status=STATUS_CHECK";
  ChangeStatus(STATUS_CHECK);
}

// stopped_ is set first, so CheckNetwork, OnReconnect and STATUS_CLOSED's reconnect all refuse
// from here on.
void LoginSession::UserStop() {
  stopped_.store(true);
  // A reconnect waiting for its turn is cancelled; one under way ends at its next step.
  Clear(this, kReconnect);
  Clear(this, kConnectTimeout);
  // Already closed: no second kClose is sent.
  if (status_.load() == STATUS_CLOSED) return;
  observer_.OnAutoReconnect(false);
  ChangeStatus(STATUS_CLOSED);
}

// The atomic is written before the observer hears of it, so any thread that reads status() during
// the report already sees the new value.
void LoginSession::SetStatus(std::uint32_t status) {
  status_.store(status);
  observer_.OnSessionStatus(status);
}

OrvaneSqlite& LoginSession::Store() const {
  return options_.store != nullptr ? *options_.store : OrvaneSqlite::instance();
}

// Thread::Current() is null on a thread that talk_base does not wrap; such calls fall back to our
// thread.
talk_base::Thread* LoginSession::StepThread() {
  talk_base::Thread* current = talk_base::Thread::Current();
  return current != nullptr ? current : this;
}

// Runs the entering action for the given status. CHECK and LOGIN are posted to StepThread() and
// LOGINING to our own thread, so their handlers set the status later. OK and CLOSED are sent, so
// their handler has run before this returns. For example, going to LOGIN from CheckNetwork returns
// STATUS_CHECK, because only OnLogin sets LOGIN.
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
      observer_.OnAutoReconnect(true);
      break;
    case STATUS_LOGIN:
      LOG(LS_INFO) << "Start Login remote server...";
      // A user id of 0 takes the guest path, which first asks the server for an account.
      StepThread()->Post(this, Identity().user_id != 0 ? kLogin : kGuestLogin);
      break;
    case STATUS_LOGINING:
      LOG(LS_INFO) << "Client is Logining...";
      Post(this, kServersLogin);
      break;
    case STATUS_OK:
      LOG(LS_INFO) << "Client is ok...";
      // The send completes OnLoginComplete before the UI hears kLoginDone.
      Send(this, kLoginComplete);
      PostToUi(ui_relay::kLoginDone);
      // The first completion clears the login time-out and sets the success flag. Every later
      // completion is a recovery: it drops the reconnect's connect time-out and tells the UI that
      // the network is back.
      if (login_success_.load()) {
        Clear(this, kConnectTimeout);
        PostToUi(ui_relay::kNetRecovery);
      } else {
        ClearLoginTimeout();
        login_success_.store(true);
      }
      LOG(LS_SENSITIVE) << "The operations about logining are done successfully!";
      break;
    case STATUS_CLOSED:
      LOG(LS_INFO) << "Client is closed. Maybe it occur some error...";
      // OnClose closes every connection before any reconnect is scheduled.
      Send(this, kClose);
      LOG(LS_INFO) << "-----------------------------------------------" << "m_bAutoReconnect = "
                   << observer_.AutoReconnect();
      // After a completed login, at most one reconnect is pending: an earlier one is cleared
      // before a new one is posted reconnect_delay_ms later, unless the user stopped. A login that
      // never completed gets no reconnect, only the UI's connect time-out notice.
      if (login_success_.load()) {
        Clear(this, kReconnect);
        if (stopped_.load()) break;
        PostDelayed(options_.timings.reconnect_delay_ms, this, kReconnect);
      } else if (observer_.UiThread() != nullptr) {
        PostToUi(ui_relay::kConnectTimeout);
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
    // These two carry a report from another thread; OnReport owns and frees the message data.
    case kTransferPingTimeout: OnReport(msg); break;
    default: break;
  }
}

// A copy taken under the lock, so readers on other threads never see a half-written identity.
LoginIdentity LoginSession::Identity() const {
  std::scoped_lock guard(fields_mutex_);
  return identity_;
}

// The copy keeps the link alive for the call even if another thread takes it meanwhile;
// link_mutex_ is not held while use runs.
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

// Leaves oim_ empty, so a second take returns null.
std::shared_ptr<OimThread> LoginSession::TakeTransferLink() {
  std::scoped_lock guard(link_mutex_);
  return std::move(oim_);
}

// On our own thread the data is freed and the caller handles the report inline (false). Otherwise
// the data goes with the message and OnReport frees it.
bool LoginSession::PostReport(std::uint32_t id, talk_base::MessageData* data) {
  if (IsCurrent()) {
    delete data;
    return false;
  }
  Post(this, id, data);
  return true;
}

void LoginSession::OnReport(talk_base::Message* msg) {
  // Owns the data for both report kinds; a ping time-out carries none.
  const std::unique_ptr<talk_base::MessageData> data(msg->data);
  switch (msg->id) {
    case kServerLoginValue:
      // Only OnServerLoginProgress posts this id, always with a TypedMessageData<int>.
      OnServerLoginProgress(static_cast<talk_base::TypedMessageData<int>*>(data.get())->data());
      break;
    case kTransferPingTimeout: OnTransferPingTimeout(); break;
    default: break;
  }
}

bool LoginSession::SendToUi(std::uint32_t id) {
  // going_ is checked first, so once destruction begins the observer is not called and the send
  // reports false.
  return !going_.load() && observer_.SendNotice(id, serial_);
}

void LoginSession::PostToUi(std::uint32_t id) {
  // Dropped silently once the session is going.
  if (!going_.load()) observer_.PostNotice(id, serial_);
}
