// The login state machine's steps: the network check, the main-server login (or the
// guest account), the other servers' logins, completion, closing, reconnecting and the
// time-outs, with the slots the connections, services and transfer link report to.
#include "app/main_object/LoginSession.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/main_object/OvLogin.h"
#include "app/main_object/current_login.h"
#include "app/main_object/ui_event_rows.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "app/settings/XSettings.h"
#include "app/shell/BuildConfig.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/cached_lists.h"
#include "client/OimThread.h"
#include "platform/ipv4.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/thread/MessageData.h"

namespace {

constexpr int kTransferServerEntry = 2;
constexpr std::uint64_t kCustomerServiceId = 100000;
constexpr int kMainServerValue = 0xF;
constexpr int kEnterpriseServerValue = 0xF00;

bool IsLoopback(std::uint32_t address_network_order) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address_network_order);
  return bytes[0] == 127;
}

}  // namespace

void LoginSession::CheckNetwork() {
  const std::uint32_t status = status_.load();
  if (status != STATUS_CLOSED && status != STATUS_NULL && status != STATUS_CHECK) return;
  if (stopped_.load()) return;
  SetStatus(STATUS_CHECK);
  platform::NetworkPresence presence;
  if (options_.network_check) {
    presence = options_.network_check();
  } else {
    const std::string host = directory_.Address(1);
    presence = platform::QueryNetworkPresence(IsLoopback(platform::ResolveHostIPv4(host.c_str())));
  }
  if (presence.up && (presence.lan || presence.wan)) {
    LOG(LS_INFO) << "Network hardware is valid...";
    ChangeStatus(STATUS_LOGIN);
    return;
  }
  if (!login_success_.load()) {
    LOG(LS_INFO) << Identity().user_id << "   ******************11111111111MSG_UI_CONNECT_TIMEOUT";
    SendToUi(ui_relay::kConnectTimeout);
    return;
  }
  observer_.OnAutoReconnect(false);
  LOG(LS_INFO) << "Network hardware is temporarily unavailable..";
  const ClientTimings& t = options_.timings;
  StepThread()->PostDelayed(presence.up ? t.network_retry_up_ms : t.network_retry_ms, this, kNetworkCheck);
}

void LoginSession::OnLogin() {
  LOG(LS_VERBOSE) << "Enter MainDll::Private::OnLogin";
  if (status_.load() != STATUS_CHECK) return;
  SetStatus(STATUS_LOGIN);
  OvServer* main = links_.main_server.get();
  if (main->Reconnect() == 0) {
    ChangeStatus(STATUS_CLOSED);
    return;
  }
  LOG(LS_INFO) << "m_bLoginSuccess=" << login_success_.load();
  if (!login_success_.load()) {
    PostLoginTimeout(StepThread(), options_.timings.login_timeout_ms);
    LOG(LS_INFO) << "m_Client->m_servUser->UserLogin...";
    const LoginIdentity who = Identity();
    links_.user_service->UserLogin(who.user_id, who.text, who.mode, who.form);
  } else {
    LOG(LS_INFO) << "m_Client->m_mngMainServ->ReconnectProc...";
    main->ReconnectProc();
  }
  LOG(LS_VERBOSE) << "Leave MainDll::Private::OnLogin";
}

void LoginSession::OnGetExperienceInfo() {
  LOG(LS_VERBOSE) << "Enter MainDll::Private::OnGetExperienceInfo";
  if (status_.load() != STATUS_CHECK) return;
  SetStatus(STATUS_LOGIN);
  if (links_.main_server->Reconnect() == 0) {
    ChangeStatus(STATUS_CLOSED);
    return;
  }
  PostLoginTimeout(StepThread(), options_.timings.guest_info_timeout_ms);
  links_.user_service->ReqExperienceInfo();
}

void LoginSession::PostLoginTimeout(talk_base::Thread* on, int delay_ms) {
  // A login started by the scripts posts its time-out to the UI thread, the guest
  // account's login to this one: the one pending is cleared where it was posted, so it
  // can neither close a login that is slower than the earlier wait nor a later recovery.
  ClearLoginTimeout();
  on->PostDelayed(delay_ms, this, kLoginTimeout);
  login_timeout_queue_.store(on);
}

void LoginSession::ClearLoginTimeout() {
  if (talk_base::Thread* queue = login_timeout_queue_.exchange(nullptr)) queue->Clear(this, kLoginTimeout);
}

void LoginSession::OnGuestAccount(std::uint64_t user_id) {
  PostLoginTimeout(this, options_.timings.login_timeout_ms);
  std::string password = options_.guest_password;
  if (XSettings* settings = XSettings::existing()) {
    std::string set;
    if (settings->ReadValue("GLOBAL", "GuestPassword", &set, kLoginTextSize + 1) != 0 && !set.empty()) password = set;
  }
  OvLogin::instance().SetLoginInfo(user_id, password, 0, 0, kGuestLoginMode);
  {
    std::scoped_lock guard(fields_mutex_);
    identity_.user_id = user_id;
    identity_.mode = kGuestLoginMode;
  }
  SetCurrentUserId(user_id);
}

void LoginSession::OnMainServerAuthenticated(std::string session_key) {
  if (status_.load() != STATUS_LOGIN) return;
  observer_.OnMainServerAccepted();
  LOG(LS_INFO) << "Main server authenticate done.";  // the key itself is never logged
  ::SetSessionKey(session_key);
  {
    std::scoped_lock guard(fields_mutex_);
    identity_.session_key = session_key.substr(0, kSessionKeySize);
  }
  ChangeStatus(STATUS_LOGINING);
}

void LoginSession::OnServersLogin() {
  if (status_.load() != STATUS_LOGIN) return;
  SetStatus(STATUS_LOGINING);
  int connected = 1;
  for (OvServer* server : {links_.group_server.get(), links_.enterprise_server.get(), links_.discuss_server.get()}) {
    if (server->Reconnect() == 0) connected = 0;
  }
  if (connected == 0) {
    ChangeStatus(STATUS_CLOSED);
    return;
  }
  if (!login_success_.load()) {
    links_.group_service->Login();
    links_.enterprise_service->Login();
    links_.discuss_service->Login();
  } else {
    links_.group_server->ReconnectProc();
    links_.enterprise_server->ReconnectProc();
    links_.discuss_server->ReconnectProc();
  }
  bool had_link = false;
  // The old link may be reporting its own end to us right now, waiting for this very
  // thread: its end serves that report (which can close this attempt) instead of
  // waiting for a thread that waits for us.
  WithTransferLink([&had_link](OimThread& old) {
    had_link = old.started();
    if (had_link) old.Shutdown();
  });
  if (had_link && status_.load() != STATUS_LOGINING) return;
  auto oim = std::make_shared<OimThread>();
  oim->SignalLoginValue.Connect(this, &LoginSession::OnServerLoginProgress);
  oim->SignalServerError.Connect(this, &LoginSession::ServerNo);
  oim->SignalPingTimeout.Connect(this, &LoginSession::OnTransferPingTimeout);
  oim->SignalClockOffset.Connect(this, &LoginSession::OnClockOffset);
  if (options_.timings.ping_period_ms != 0) {
    oim->SetPingTimings(options_.timings.ping_period_ms, options_.timings.ping_timeout_ms);
  }
  oim->SetBridgeTaskFactory(options_.bridge_tasks.get());
  for (const TransferLinkHook& hook : options_.transfer_link_hooks) hook(*oim);
  oim->Start();
  // Ours until the login is posted: a log-out on the UI thread may take it off the road
  // meanwhile, and then this copy is the last one.
  const std::shared_ptr<OimThread> link = oim;
  std::shared_ptr<OimThread> old;
  {
    std::scoped_lock guard(link_mutex_);
    old = std::exchange(oim_, std::move(oim));
  }
  old.reset();  // shut down above: outside the lock, in case it is the last copy
  OimLoginSettings settings;
  const LoginIdentity who = Identity();
  settings.user_id = who.user_id;
  // What the user service sent is the digest: an automatic login's saved digest stays as
  // it is, never digested again.
  settings.auth_text = links_.user_service->LoginText();
  if (settings.auth_text.empty()) {
    settings.auth_text = who.form == UserService::PasswordForm::kDigest ? who.text : talk_base::Md5Hex(who.text);
  }
  const BuildConfig& directory = directory_;
  settings.server = talk_base::SocketAddress(directory.Address(kTransferServerEntry), directory.Port(kTransferServerEntry));
  observer_.OnTransferLogin(settings);
  link->Login(settings);
}

void LoginSession::OnServerLoginProgress(int value) {
  if (PostReport(kServerLoginValue, new talk_base::TypedMessageData<int>(value))) return;
  const std::uint32_t status = status_.load();
  if (status != STATUS_LOGIN && status != STATUS_LOGINING && status != STATUS_OK) return;
  if (server_value_.load() == kAllServers) {
    if (value == kEnterpriseServerValue) SendToUi(ui_relay::kEnterpriseLoading);
    return;
  }
  const int before = server_value_.fetch_or(value);
  const int mask = before | value;
  LOG(LS_INFO) << "=============nServerValue=" << value << ", m_nServerValue=" << mask;
  if (value == kMainServerValue) links_.user_service->FindFriends(kCustomerServiceId);
  // Reports come from five threads: only the one that completed the mask moves on.
  if (mask == kAllServers && before != kAllServers) ChangeStatus(STATUS_OK);
}

void LoginSession::OnLoginComplete() {
  if (status_.load() != STATUS_LOGINING) return;
  SetStatus(STATUS_OK);
  const std::uint64_t me = Identity().user_id;
  if (XSettings* settings = XSettings::existing()) settings->SetUser(static_cast<std::int64_t>(me));
  OrvaneSqlite& store = Store();
  if (!login_success_.load()) {
    store.EnsureBroadcastTable();
    for (const LoginCompletionHook& hook : options_.completion_hooks) {
      if (hook.once_per_login) hook.once_per_login(me);
    }
  }
  observer_.OnLoginCompleted(store.GetUserDbPath());
  SaveLists();
  WithTransferLink([](OimThread& oim) { oim.RequestOfflineMessage(); });
  LOG(LS_SENSITIVE) << "request transfer offline message...";
  links_.group_service->ReqAllGroupMembers();
  LOG(LS_SENSITIVE) << "request group offline message...";
  links_.enterprise_service->ReqEnterpriseMembers();
  LOG(LS_SENSITIVE) << "request enterprise offline message...";
  links_.discuss_service->ReqAllDiscussMembers();
  LOG(LS_SENSITIVE) << "Restart heart beat detection...";
  links_.main_server->StartKeepAlive();
  links_.group_server->StartKeepAlive();
  links_.enterprise_server->StartKeepAlive();
  LOG(LS_INFO) << "client login end.....";
  links_.discuss_server->StartKeepAlive();
  for (const LoginCompletionHook& hook : options_.completion_hooks) {
    if (hook.every_completion) hook.every_completion(me);
  }
}

void LoginSession::SaveLists() {
  CachedListHolders holders{links_.user_service.get(), links_.group_service.get(), links_.enterprise_service.get(),
                            links_.discuss_service.get(), {}};
  const std::optional<UserLoginVersion> versions = observer_.LoginVersions();
  if (!versions) {
    LOG(LS_WARNING) << "no login answer kept: the lists are not saved";
    return;
  }
  holders.login_versions = *versions;
  SaveCachedLists(Store(), holders);
}

void LoginSession::OnClose() {
  SetStatus(STATUS_CLOSED);
  server_value_.store(0);
  for (OvServer* server : {links_.main_server.get(), links_.group_server.get(), links_.enterprise_server.get(),
                           links_.discuss_server.get()}) {
    server->Close();
    server->StopKeepAlive();
  }
  WithTransferLink([](OimThread& oim) { oim.Disconnect(); });
}

void LoginSession::OnReconnect() {
  LOG(LS_INFO) << "-----** reconnect start, mstatus=" << status_.load();
  if (status_.load() != STATUS_CLOSED || stopped_.load()) return;
  server_value_.store(0);
  PostDelayed(options_.timings.connect_timeout_ms, this, kConnectTimeout);
  ChangeStatus(STATUS_CHECK);
}

void LoginSession::OnLoginTimeout() {
  if (server_value_.load() < kAllServers) ChangeStatus(STATUS_CLOSED);
}

void LoginSession::OnConnectTimeout() {
  if (status_.load() == STATUS_OK) return;
  LOG(LS_WARNING) << "the re-login did not complete in time, status=" << status_.load();
  SendToUi(ui_relay::kConnectTimeout);
  StepThread()->Clear(this, kConnectTimeout);
  // A server that took the re-login and stays silent would hold the client in this
  // attempt for as long as it does: the attempt is closed and the reconnect goes on.
  // This runs on the client thread, as every other step does, without the lock the
  // connections' threads take to close.
  if (stopped_.load() || status_.load() == STATUS_CLOSED) return;
  ChangeStatus(STATUS_CLOSED);
}

void LoginSession::OnTransferPingTimeout() {
  if (PostReport(kTransferPingTimeout)) return;
  // A silent transfer server is handled as a dropped one: the link closes, which closes
  // the client and logs in again.
  LOG(LS_WARNING) << "transfer server ping time-out: the link closes";
  WithTransferLink([](OimThread& oim) { oim.Disconnect(); });
}

void LoginSession::ServerNo(int server_number, int error) {
  LOG(LS_ERROR) << "ServerNo(\"" << server_number << "\") occur some error:" << talk_base::ErrorNumberText(error);
  if (PostReport(kServerError)) return;
  CloseOnServerError();
}

void LoginSession::CloseOnServerError() {
  std::scoped_lock guard(lock_);
  if (status_.load() != STATUS_CLOSED) ChangeStatus(STATUS_CLOSED);
}
