// The main object: its one instance, the login and session operations, and the
// ServiceHost side the services call from their threads.
#include "app/main_object/MainDll.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "app/main_object/LoginIdentity.h"
#include "app/main_object/LoginLinks.h"
#include "app/main_object/LoginSession.h"
#include "app/main_object/UserStateMonitor.h"
#include "app/main_object/current_login.h"
#include "app/main_object/ui_event_rows.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/PresenceMonitor.h"
#include "app/services/UserService.h"
#include "app/settings/XSettings.h"
#include "app/shell/BuildConfig.h"
#include "app/shell/OrvaneApp.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/SavedLogins.h"
#include "client/OimThread.h"
#include "platform/input_activity.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "platform/product_version.h"
#include "platform/program_path.h"
#include "platform/resources.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/Thread.h"
#include "uiengine/lua_runtime.h"

namespace {

// Set by the constructor. The destructor clears it only while it still points at that object, so a
// newer instance is never unset by an older one's end.
std::atomic<MainDll*> g_instance{nullptr};

// The longest single wait for the reaper's wake-up; the loop checks the done flag after each wait.
constexpr int kReapWaitMs = 20;

// A login text that is the saved password of this account is that account's saved digest
// (what an automatic login or a remembered password hands back), never a typed password.
UserService::PasswordForm PasswordFormOf(OrvaneSqlite& store, std::uint64_t user_id, std::string_view text) {
  // The digest shape is exactly 32 lowercase hex characters. Uppercase letters or any other length
  // are always treated as typed, without reading the store.
  constexpr std::size_t kDigestChars = 32;
  const bool digest_shape = text.size() == kDigestChars && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!digest_shape) return UserService::PasswordForm::kTyped;
  std::vector<LoginInfoRecord> saved;
  SavedLogins(store).GetUsersLoginInfo(saved);
  for (const LoginInfoRecord& record : saved) {
    // strnlen keeps the read inside the record's password field even when that field has no
    // terminating NUL.
    const std::string_view password(record.password, strnlen(record.password, sizeof record.password));
    // The id must match too: a 32-hex text equal to another account's saved password counts as
    // typed.
    if (static_cast<std::uint64_t>(record.user_id) == user_id && password == text) {
      return UserService::PasswordForm::kDigest;
    }
  }
  return UserService::PasswordForm::kTyped;
}

// A function-local static; CreateInstance fills it only when it is empty, so a second call keeps
// the first object.
std::unique_ptr<MainDll>& Owned() {
  static std::unique_ptr<MainDll> owned;  // the program's own main object; UI thread
  return owned;
}

}  // namespace

MainDll::MainDll() : MainDll(BuildConfig::instance()) {}

MainDll::MainDll(const BuildConfig& server_directory)
    : server_directory_(&server_directory),
      ui_thread_(talk_base::Thread::Current()), ui_queue_(platform::CurrentMessageThread()) {
  g_instance.store(this);
  // The hooks capture this, so they are replaced with empty ones before the object goes, both in
  // the destructor and in DeleteInstance.
  SetMainObjectHooks({[this](platform::WindowId window) { SetMainWindow(window); },
                      [this](const platform::WindowMessage& msg) {
                        // A login session's notice carries the session, not a payload.
                        if (ui_relay::IsSessionNotice(msg.id)) return OnSessionNotice(msg.id, msg.first);
                        return OnWindowMessage(msg.id, reinterpret_cast<const void*>(msg.first),
                                               static_cast<std::int32_t>(msg.second));
                      },
                      [] { return GetCurrentUserId(); }});
}

// The transfer link is taken while client_ still holds the session. Both are then destroyed by
// ReapServingSends outside session_mutex_.
MainDll::~MainDll() {
  MainDll* self = this;
  if (g_instance.compare_exchange_strong(self, nullptr)) SetMainObjectHooks({});
  std::shared_ptr<OimThread> oim = TakeTransferLink();
  std::unique_ptr<LoginSession> login;
  {
    std::scoped_lock guard(session_mutex_);
    login = std::move(client_);
  }
  ReapServingSends(std::move(login), std::move(oim));
}

MainDll* MainDll::GetInstance() { return g_instance.load(); }

void MainDll::CreateInstance() {
  if (Owned() != nullptr) return;
  Owned() = std::make_unique<MainDll>();
  OrvaneSqlite::instance().SetCurrentUserSource([] { return GetCurrentUserId(); });
}

void MainDll::DestroyInstance() { Owned().reset(); }

// Ownership leaves Owned() first, and the global pointer and hooks are cleared. The Lua runtime
// forgets the object so scripts no longer reach it. Destruction is then queued on the UI queue,
// not done here.
void MainDll::DeleteInstance() {
  std::unique_ptr<MainDll> doomed = std::move(Owned());
  if (doomed == nullptr) return;
  g_instance.store(nullptr);
  SetMainObjectHooks({});
  LRT_Env* env = LRT_GetEnv(nullptr);
  uiengine::ForgetObject(LRT_GetLuaState(LRT_GetRuntime(env, nullptr)), doomed.get());
  LRT_ReleaseEnv(env);
  const platform::MessageThreadId owner = doomed->ui_queue_;
  platform::DestroyLater(owner, std::move(doomed));
}

// Only the shared pointer is copied under the lock. use runs after the lock is released, so it may
// call back into methods that take session_mutex_. It returns false when there is no session or no
// link.
bool MainDll::WithTransferLink(const std::function<void(OimThread&)>& use) {
  std::shared_ptr<OimThread> link;
  {
    std::scoped_lock guard(session_mutex_);
    if (client_ != nullptr) link = client_->CopyTransferLink();
  }
  if (link == nullptr) return false;
  use(*link);
  return true;
}

int MainDll::TransferLinkState() {
  int state = 0;
  // The result stays 0 when there is no link to ask.
  WithTransferLink([&state](OimThread& link) { state = link.GetLoginState(); });
  return state;
}

// The lock covers only the read of client_. The links pointer is not held afterwards; WithLinks is
// the form that holds the session's end back while it is used.
LoginLinks* MainDll::CurrentLinks() const {
  std::scoped_lock guard(session_mutex_);
  return client_ != nullptr ? client_->links() : nullptr;
}

UserService* MainDll::GetUserService() const {
  LoginLinks* links = CurrentLinks();
  return links != nullptr ? links->user_service.get() : nullptr;
}

GroupService* MainDll::GetGroupService() const {
  LoginLinks* links = CurrentLinks();
  return links != nullptr ? links->group_service.get() : nullptr;
}

EnterpriseService* MainDll::GetEnterpriseService() const {
  LoginLinks* links = CurrentLinks();
  return links != nullptr ? links->enterprise_service.get() : nullptr;
}

DiscussService* MainDll::GetDiscussService() const {
  LoginLinks* links = CurrentLinks();
  return links != nullptr ? links->discuss_service.get() : nullptr;
}

OvServer* MainDll::GetMainServer() const {
  LoginLinks* links = CurrentLinks();
  return links != nullptr ? links->main_server.get() : nullptr;
}

bool MainDll::WithLinks(const std::function<void(LoginLinks&)>& use) {
  LoginSession* session = nullptr;
  {
    // The session leaves client_ under this lock before it is destroyed: a lend begun
    // here holds that destruction back until it ends.
    std::scoped_lock guard(session_mutex_);
    // A session that refuses the lend (BeginLend false) is treated as absent.
    if (client_ == nullptr || !client_->BeginLend()) return false;
    session = client_.get();
  }
  // The guard ends the lend even if use throws.
  struct Lend {
    LoginSession* session;
    ~Lend() { session->EndLend(); }  // whatever use does, the session's end is not held forever
  } lend{session};
  use(*session->links());
  return true;
}

bool MainDll::WithUserService(const std::function<void(UserService&)>& use) {
  bool lent = false;
  // lent becomes true only when a user service existed and use ran.
  WithLinks([&](LoginLinks& links) {
    if (links.user_service == nullptr) return;
    lent = true;
    use(*links.user_service);
  });
  return lent;
}

std::string MainDll::GetChatRecordPath() const {
  std::scoped_lock guard(fields_mutex_);
  return chat_record_path_;
}

LoginIdentity MainDll::GetLoginIdentity() const {
  std::scoped_lock guard(session_mutex_);
  return client_ != nullptr ? client_->Identity() : LoginIdentity{};
}

bool MainDll::SetWindowTitle(const std::string& title) const {
  const platform::WindowId window = GetMainWindow();
  return window != platform::kNoWindow && platform::SetWindowTitle(window, title);
}

std::shared_ptr<OimThread> MainDll::TakeTransferLink() {
  std::scoped_lock guard(session_mutex_);
  return client_ != nullptr ? client_->TakeTransferLink() : nullptr;
}

void MainDll::OnTransferLogin(const OimLoginSettings& settings) {
  std::scoped_lock guard(fields_mutex_);
  transfer_settings_ = settings;
}

OimLoginSettings MainDll::GetTransferLoginSettings() const {
  std::scoped_lock guard(fields_mutex_);
  return transfer_settings_;
}

// The path is stored first. Flag 0, which IsLoggedIn reads, is then set to 1.
void MainDll::OnLoginCompleted(std::string user_db_path) {
  {
    std::scoped_lock guard(fields_mutex_);
    user_db_path_ = std::move(user_db_path);
  }
  SetGateFlag(0, 1);
}

void MainDll::OnMainServerAccepted() { OpenChatRecordDb(talk_base::GetDataRootA()); }

std::string MainDll::GetUserDbPath() const {
  std::scoped_lock guard(fields_mutex_);
  return user_db_path_;
}

std::optional<UserLoginVersion> MainDll::GetLoginVersions() const {
  std::scoped_lock guard(fields_mutex_);
  return login_versions_;
}

int MainDll::Login(std::uint64_t user_id, std::string_view text, int mode) {
  // The text is cut to kLoginTextSize before both the digest check and the login, so both see the
  // same bytes.
  const std::string_view cut = text.substr(0, kLoginTextSize);
  // A store given in client_options_ is used first; otherwise the shared singleton is used.
  OrvaneSqlite& store = client_options_.store != nullptr ? *client_options_.store : OrvaneSqlite::instance();
  StartClientThread()->LoginAction(user_id, cut, mode, PasswordFormOf(store, user_id, cut));
  return 1;
}

int MainDll::ExperienceLogin() {
  // A guest login uses id 0, empty text and kGuestLoginMode, without a password form.
  StartClientThread()->LoginAction(0, {}, kGuestLoginMode);
  return 1;
}

LoginSession* MainDll::StartClientThread() {
  // A listener run while the old login goes may itself have started one: that goes too.
  while (client_ != nullptr) DropClientThread();
  // The new session is made and started before it is published under the lock, so other threads
  // never see one that has not started.
  auto session = std::make_unique<LoginSession>(*this, *this, server_directory(), client_options_);
  session->Start();
  std::scoped_lock guard(session_mutex_);
  client_ = std::move(session);
  return client_.get();
}

// The transfer link is taken while client_ still points at the session, because TakeTransferLink
// reads it through client_.
void MainDll::DropClientThread() {
  std::shared_ptr<OimThread> oim = TakeTransferLink();
  std::unique_ptr<LoginSession> old;
  {
    std::scoped_lock guard(session_mutex_);
    old = std::move(client_);
  }
  if (old == nullptr) return;
  ReapOrPark(std::move(old), std::move(oim));
}

void MainDll::RetireTransferLink() { ReapOrPark(nullptr, TakeTransferLink()); }

// delivering_ non-zero means a relay delivery is running on this thread; see the comment below.
void MainDll::ReapOrPark(std::unique_ptr<LoginSession> old, std::shared_ptr<OimThread> oim) {
  if (old == nullptr && oim == nullptr) return;
  if (delivering_ == 0) {
    ReapServingSends(std::move(old), std::move(oim));
    return;
  }
  // A relay delivery is under way: its sender may be one of the old login's threads,
  // blocked until we return, and destroying the login would wait for that very thread.
  parked_.push_back({std::move(old), std::move(oim)});
  const platform::WindowId window = GetMainWindow();
  // If the post succeeds, the kReapParkedMessage handler later reaps the parked entries through
  // ReapParked.
  if (window != platform::kNoWindow && platform::PostWindowMessage(window, kReapParkedMessage)) return;
  for (Parked& p : parked_) {  // no window to come back through: the queue itself will do
    platform::detail::PostRelease(ui_queue_, std::move(p.oim));
    platform::DestroyLater(ui_queue_, std::move(p.login));
  }
  parked_.clear();
}

void MainDll::ReapParked() {
  // The list is moved out first, so a reap that parks again during this loop appends to a fresh
  // parked_.
  std::vector<Parked> parked = std::move(parked_);
  parked_.clear();
  for (Parked& p : parked) ReapServingSends(std::move(p.login), std::move(p.oim));
}

// Destruction runs on a separate thread while this thread keeps pumping its own thread messages,
// so sends that the dying threads make to it are still served. The lambda captures locals by
// reference, which the join keeps valid.
void MainDll::ReapServingSends(std::unique_ptr<LoginSession> login, std::shared_ptr<OimThread> oim) {
  if (login == nullptr && oim == nullptr) return;
  std::atomic<bool> done{false};
  const platform::MessageThreadId me = platform::CurrentMessageThread();
  std::thread reaper([&] {
    // The transfer thread first, as the login itself would. A user of the road may still
    // hold it for a post: it ends here, and the last holder frees what is left.
    if (oim != nullptr) oim->Shutdown();
    oim.reset();
    login.reset();
    done.store(true);
    platform::PostThreadMessage(me, kReapedMessage);
  });
  // Another reap nested in a send served here may take our wake-up: the time-out and
  // the flag cover it.
  platform::WindowMessage msg;
  while (!done.load()) platform::GetThreadMessage(&msg, kReapedMessage, kReapWaitMs);
  reaper.join();
}

void MainDll::RunLogOutHooks() {
  // Hooks without a log_out function are skipped.
  for (const LoginCompletionHook& hook : client_options_.completion_hooks) {
    if (hook.log_out) hook.log_out();
  }
}

int MainDll::StopClient() {
  // Only flags 1 to 3 are cleared here; flag 0 is left as it was, so IsLoggedIn is unchanged by
  // StopClient. The result is 1 only when the title was actually set.
  if (client_ != nullptr) client_->UserStop();
  // Logged out: nothing reaches the link any more; a new login makes a new one.
  RetireTransferLink();
  RunLogOutHooks();
  for (std::size_t i = 1; i <= 3; ++i) SetGateFlag(i, 0);
  return SetWindowTitle(kLoggedOutTitle) ? 1 : 0;
}

// The group service is told before the user service. Flags 0 to 4 are then cleared, so IsLoggedIn
// is false afterwards.
void MainDll::TellServersLoggedOut() {
  if (GroupService* group = GetGroupService()) group->LogOut();
  if (UserService* user = GetUserService()) {
    user->LogOut();
    user->ReqLogOutNotice();
  }
  for (std::size_t i = 0; i < 5; ++i) SetGateFlag(i, 0);
  RetireTransferLink();
  RunLogOutHooks();
}

int MainDll::LogOut() {
  TellServersLoggedOut();
  // The quit goes to the calling thread's loop after the servers have been told.
  platform::PostQuit(0);
  return 1;
}

// This does nothing unless flag 0 is set, so it does not repeat after LogOut has cleared the
// flags.
void MainDll::LogOutAtExit() {
  if (!IsLoggedIn()) return;
  LOG(LS_INFO) << "the program ends while logged in: logging out";
  TellServersLoggedOut();
}

int MainDll::RequestOfflineFiles() {
  // Sets the logged-in flag, as OnLoginCompleted does.
  SetGateFlag(0, 1);
  if (UserService* user = GetUserService()) {
    user->ReqOfflineMessageFile();
    user->ReqOfflineMessageFile();
  }
  return 1;
}

bool MainDll::IsEnterpriseReady() {
  EnterpriseService* enterprise = GetEnterpriseService();
  if (enterprise == nullptr) return false;
  // Ready when the stamp check returns exactly 1, or when the current user is the enterprise's
  // creator.
  return enterprise->CheckEnterpriseStamp() == 1 || enterprise->IsEnterpriseCreator(GetCurrentUserId()) != 0;
}

int MainDll::SendEnterpriseNotice() {
  EnterpriseService* enterprise = GetEnterpriseService();
  return enterprise != nullptr ? enterprise->SendEnterpriseNotice() : 0;
}

// The group, enterprise and discussion services ask these from their receive threads.
int MainDll::UserServiceCall(std::uint64_t user_id) {
  // This stays 0 when no user service can be lent, which callers read as unknown.
  int known = 0;
  WithUserService([&](UserService& user) { known = user.UserExists(user_id); });
  return known;
}

int MainDll::UserServiceCall2(std::uint64_t user_id) {
  int sent = 0;
  WithUserService([&](UserService& user) { sent = user.FindFriends(user_id); });
  return sent;
}

// For example, data root "root" and user 42 give "root/Users/42/Chat/chatrecord.db"; the slash is
// added only when it is missing. A failure to create the folders is not checked here; the open
// reports it.
void MainDll::OpenChatRecordDb(const std::string& data_root) {
  try {
    std::string folder = data_root;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "Users/" + std::to_string(GetCurrentUserId()) + "/Chat/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);  // an open below reports what failed
    const std::string path = folder + "chatrecord.db";
    {
      std::scoped_lock guard(fields_mutex_);
      // The path is kept even when the open or the script fails afterwards.
      chat_record_path_ = path;
    }
    CppSQLite3DB db;
    db.open(path.c_str());
    const auto script = platform::FindResourceText("DATABASE", "111");
    // A missing schema script is raised as a CppSQLite3Exception, so it is logged by the same
    // catch as database errors.
    if (!script) throw CppSQLite3Exception(1, "resource DATABASE 111 missing");
    db.execUpdate(std::string(*script).c_str());
    db.close();
  } catch (const CppSQLite3Exception& e) {
    LOG(LS_ERROR) << "chatrecord.db: " << e.errorMessage();
  }
}

std::uint64_t MainDll::GetMyUserId() const { return GetCurrentUserId(); }

bool MainDll::IsLoggedIn() const { return GateFlag(0) != 0; }

void MainDll::SetSessionKey(std::string_view key) { ::SetSessionKey(key); }

std::string MainDll::GetSessionKey() const { return ::GetSessionKey(); }

void MainDll::RequestUserRecord(std::uint64_t user_id, bool unless_known) {
  // With unless_known, a user the service already knows is not requested again.
  if (unless_known && UserServiceCall(user_id) != 0) return;
  UserServiceCall2(user_id);
}

void MainDll::KeepLoginAnswer(std::span<const std::uint8_t> answer) {
  // The answer is parsed outside the lock. An answer without versions stores nullopt, clearing the
  // earlier value.
  const std::optional<UserLoginVersion> versions = LoginAnswerVersions(answer);
  std::scoped_lock guard(fields_mutex_);
  login_versions_ = versions;
}

void MainDll::SetSettingValue(const std::string& section, const std::string& key, const std::string& value) {
  XSettings* settings = XSettings::existing();  // never made here: its window belongs to the UI thread
  if (settings == nullptr) {
    LOG(LS_VERBOSE) << "no settings object for " << section << "/" << key;
    return;
  }
  settings->WriteValue(section.c_str(), key.c_str(), value, 1);
}

PresenceSettings MainDll::GetPresenceSettings() const {
  const XSettings* settings = XSettings::existing();
  // With no settings object, every presence setting takes its default.
  if (settings == nullptr) return {};
  return {settings->monitor_full_screen() != 0, settings->monitor_mouse_kbd() != 0, settings->idle_state()};
}

std::int32_t MainDll::GetClientVersion() const {
  // Every digit of the version text is concatenated and separators are skipped; "2.3.15" gives
  // 2315.
  std::int32_t number = 0;
  for (char c : std::string(platform::ProductVersionText())) {
    if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
  }
  return number;
}

std::string MainDll::GetLoginDbPath() const { return OrvaneSqlite::instance().GetLoginDbPath(); }

void MainDll::RequestRestart() {
  // The server reset the password: the client starts again without arguments, as a user
  // would start it, and this one ends. It asks on a connection's receive thread, so the
  // end is the loop's quit and the normal shutdown, never an exit under running threads.
  auto started = platform::Process::Start({platform::ProgramPath()});
  if (!started.ok()) {
    LOG(LS_ERROR) << "the client could not start again after its password was reset: "
                  << started.status().message() << "; it goes on";
    return;
  }
  LOG(LS_INFO) << "the password was reset: the client starts again and this one ends";
  // The quit goes to the UI queue's thread, not to the receive thread that asked.
  platform::PostQuitToThread(ui_queue_, 0);
}

std::unique_ptr<PresenceMonitor> MainDll::CreatePresenceMonitor() {
  // This is a copy, so the defaults filled in below never change client_options_.
  UserStateMonitorOptions options = client_options_.monitor;
  if (!options.idle_interval_ms) {
    // The interval is read each time it is asked for, so later settings changes apply; 300000 ms
    // is used when no settings object exists.
    options.idle_interval_ms = [] {
      const XSettings* settings = XSettings::existing();
      return settings != nullptr ? settings->idle_interval_ms() : 300000;
    };
  }
  platform::InputActivitySource* source = client_options_.input_source;
  // Without a source in the options, the process-wide input activity is used.
  if (source == nullptr) source = &platform::ProcessInputActivity();
  return std::make_unique<UserStateMonitor>(source, std::move(options));
}
