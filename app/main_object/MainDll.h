// The client's one main object: the hidden main window, the UI event relay with its
// listener list, and the current login's session with its identity, connections,
// services and transfer link.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_object/ClientOptions.h"
#include "app/main_object/ListenerList.h"
#include "app/main_object/LoginIdentity.h"
#include "app/main_object/LoginSessionObserver.h"
#include "app/main_object/current_login.h"
#include "app/services/ServiceHost.h"
#include "app/store/StoreVersions.h"
#include "client/OimLinkRoad.h"
#include "client/OimLoginSettings.h"
#include "platform/window_message.h"
#include "talk_base/base/sigslot.h"

class BuildConfig;
struct LoginLinks;
class DiscussService;
class EnterpriseService;
class GroupService;
class LoginSession;
class OimThread;
class OvServer;
class UserService;
namespace talk_base {
class Thread;
}

inline constexpr const char* kLoggedOutTitle = "ORVANEWND";
inline constexpr std::size_t kGateFlagCount = 10;
// The main window's own messages, outside the event table: parked logins to destroy,
// and (to the UI thread itself) a destroy finished.
inline constexpr std::uint32_t kReapParkedMessage = 0x7FFF;
inline constexpr std::uint32_t kReapedMessage = 0x7FFE;

// Lives on the UI thread, from start-up to shutdown; its fields are written there except
// where a member says otherwise. The ServiceHost and OimLinkRoad sides are safe from any
// thread.
class MainDll : public sigslot::has_slots<sigslot::single_threaded>,
                public ServiceHost,
                public OimLinkRoad,
                public LoginSessionObserver {
 public:

  // Records the calling thread as the UI thread and publishes the object. The server
  // directory is the process's, or another one that outlives the object.
  MainDll();
  explicit MainDll(const BuildConfig& server_directory);
  ~MainDll() override;
  MainDll(const MainDll&) = delete;
  MainDll& operator=(const MainDll&) = delete;

  // The published object, or null before the first one and after it went.
  static MainDll* GetInstance();
  // The program's own main object: made at start-up, destroyed at shutdown (nothing
  // then when the scripts destroyed it already).
  static void CreateInstance();
  static void DestroyInstance();
  // The scripts' DeleteSelf: unpublished at once, destroyed once the UI queue runs
  // again, since a sender may still be blocked on this object's relay.
  static void DeleteInstance();

  const BuildConfig& server_directory() const { return *server_directory_; }
  talk_base::Thread* GetUiThread() const { return ui_thread_; }
  // The current login's services and main connection, null without a login. For the UI
  // thread: what they return stays until the UI thread replaces or drops the login.
  UserService* GetUserService() const;
  GroupService* GetGroupService() const;
  EnterpriseService* GetEnterpriseService() const;
  DiscussService* GetDiscussService() const;
  OvServer* GetMainServer() const;
  // The same for any thread: the current login's links (or its user service, when it has
  // one) are lent for the call, and the login is not destroyed before `use` returns;
  // `use` must not wait for the UI thread. False: there was nothing to lend.
  bool WithLinks(const std::function<void(LoginLinks&)>& use);
  bool WithUserService(const std::function<void(UserService&)>& use);
  std::string GetChatRecordPath() const;
  std::uint32_t GetClientStatus() const { return client_status_.load(); }
  // Who the current login is for (user id, mode, text of at most 40 bytes); empty when
  // there is none. Any thread.
  LoginIdentity GetLoginIdentity() const;
  platform::WindowId GetMainWindow() const { return main_window_.load(); }
  void SetMainWindow(platform::WindowId window) { main_window_.store(window); }
  bool SetWindowTitle(const std::string& title) const;

  // Gate flags: the first is the logged-in flag; the second to the fourth are cleared
  // on a stop, the first five on a log-out.
  std::uint32_t GateFlag(std::size_t index) const { return gate_flags_.at(index).load(); }
  void SetGateFlag(std::size_t index, std::uint32_t value) { gate_flags_.at(index).store(value); }

  // Waits, network check and completion steps of the logins started from now on; UI thread.
  void SetClientOptions(ClientOptions options) { client_options_ = std::move(options); }
  const ClientOptions& client_options() const { return client_options_; }

  // Login and session; UI thread.
  int Login(std::uint64_t user_id, std::string_view text, int mode);
  int ExperienceLogin();
  int StopClient();
  int LogOut();
  // The program ends while logged in (a signal, another program closing it, scripts that
  // quit without LogOut): the servers are told as by LogOut, without another quit.
  void LogOutAtExit();
  int RequestOfflineFiles();
  bool IsEnterpriseReady();
  int SendEnterpriseNotice();
  // 0 when there is no user service.
  int UserServiceCall(std::uint64_t user_id);
  int UserServiceCall2(std::uint64_t user_id);

  // Opens (creating when missing) <data root>/Users/<uid>/Chat/chatrecord.db with its
  // tables and keeps its path; a failure is logged and the login goes on. Any thread.
  void OpenChatRecordDb(const std::string& data_root);

  // Client status: any thread.
  void SetClientStatus(std::uint32_t status) { client_status_.store(status); }
  bool auto_reconnect() const { return auto_reconnect_.load(); }
  // The transfer link's clock offset: our time less the server's, in seconds, from the
  // link's login answer; subtracted from the times the scripts pass to a chat send.
  void SetTimeOffset(std::int64_t offset_s) { time_offset_s_.store(offset_s); }
  std::int64_t GetTimeOffset() const { return time_offset_s_.load(); }
  OimLoginSettings GetTransferLoginSettings() const;
  // The current user database's path, copied from the store when a login completes.
  std::string GetUserDbPath() const;
  // The list versions of the main server's last login answer; none before one came.
  std::optional<UserLoginVersion> GetLoginVersions() const;
  LoginSession* GetClientThread() const { return client_.get(); }

  // UI event relay, on the UI thread; SendUiMessage (below) from any thread.
  std::intptr_t OnWindowMessage(std::uint32_t id, const void* payload, std::int32_t length);
  void FireEvent(std::string_view name, std::string_view sub_name, const void* payload, std::int32_t length);
  int NotifyListeners(const UiEvent& event);
  int AttachListener(void* context, int reference, UiListenerCallback callback, std::string_view name);
  void RemoveListener(std::string_view name, int id, void* lua_state);
  void RemoveAllListener();

  // A login session's own notices (ui_event_rows.h) to the hidden window: relayed only
  // while that session is still the current one. Any thread.
  void PostSessionNotice(std::uint32_t id, std::uint64_t session);
  bool SendSessionNotice(std::uint32_t id, std::uint64_t session);

  // ServiceHost. SendUiMessage copies at most the event's payload area and returns once
  // every listener has run; nothing is sent before the hidden window exists.
  void SendUiMessage(std::uint32_t event_id, const void* data, std::uint32_t length) override;
  std::uint64_t GetMyUserId() const override;
  bool IsLoggedIn() const override;
  void SetSessionKey(std::string_view key) override;
  std::string GetSessionKey() const override;
  void RequestUserRecord(std::uint64_t user_id, bool unless_known) override;
  void KeepLoginAnswer(std::span<const std::uint8_t> answer) override;
  void SetSettingValue(const std::string& section, const std::string& key, const std::string& value) override;
  PresenceSettings GetPresenceSettings() const override;
  std::int32_t GetClientVersion() const override;
  std::string GetLoginDbPath() const override;
  void RequestRestart() override;
  std::unique_ptr<PresenceMonitor> CreatePresenceMonitor() override;

  // OimLinkRoad: the only way to the transfer link from outside the login.
  bool WithTransferLink(const std::function<void(OimThread&)>& use) override;
  int TransferLinkState() override;

 private:
  // LoginSessionObserver: what the current session reports.
  void OnSessionStatus(std::uint32_t status) override { SetClientStatus(status); }
  void OnAutoReconnect(bool on) override { auto_reconnect_.store(on); }
  bool AutoReconnect() const override { return auto_reconnect(); }
  void OnMainServerAccepted() override;
  void OnTransferLogin(const OimLoginSettings& settings) override;
  void OnClockOffset(std::int64_t offset_s) override { SetTimeOffset(offset_s); }
  void OnLoginCompleted(std::string user_db_path) override;
  std::optional<UserLoginVersion> LoginVersions() const override { return GetLoginVersions(); }
  talk_base::Thread* UiThread() const override { return GetUiThread(); }
  void PostNotice(std::uint32_t id, std::uint64_t session) override { PostSessionNotice(id, session); }
  bool SendNotice(std::uint32_t id, std::uint64_t session) override { return SendSessionNotice(id, session); }

  // The rows of the event table for one id.
  void RelayEvent(std::uint32_t id, const void* payload, std::int32_t length);
  std::intptr_t OnSessionNotice(std::uint32_t id, std::uint64_t session);
  void OnLoginAnswerArrived();
  // Drops the client thread object with its transfer thread: destroyed at once, or, while
  // a relay delivery (whose sender may belong to it) is under way, once the UI thread is
  // back in its loop.
  void DropClientThread();
  // Takes the transfer link off the road and ends it (after a log-out).
  void RetireTransferLink();
  // Destroys what a login leaves (now, serving sends, or from the loop when a relay
  // delivery is under way).
  void ReapOrPark(std::unique_ptr<LoginSession> login, std::shared_ptr<OimThread> oim);
  // A new client thread object, started, in place of the current one.
  LoginSession* StartClientThread();
  // Destroys a login's objects on a helper thread while this one serves the sends aimed
  // at it: the login's threads may be blocked in a send to us, and its destruction waits
  // for them.
  void ReapServingSends(std::unique_ptr<LoginSession> login, std::shared_ptr<OimThread> oim);
  // The current session's link, taken off the road.
  std::shared_ptr<OimThread> TakeTransferLink();
  // The parts' log-out hooks, on the UI thread.
  void RunLogOutHooks();
  void TellServersLoggedOut();
  void ReapParked();
  LoginLinks* CurrentLinks() const;

  const BuildConfig* server_directory_;  // borrowed: a single instance or the test's
  std::array<std::atomic<std::uint32_t>, kGateFlagCount> gate_flags_{};
  std::atomic<platform::WindowId> main_window_{platform::kNoWindow};
  std::atomic<std::uint32_t> client_status_{0};
  std::atomic<bool> auto_reconnect_{false};
  std::atomic<std::int64_t> time_offset_s_{0};

  mutable std::mutex fields_mutex_;  // the paths, settings and versions below; never held across a call out
  std::string chat_record_path_;
  std::string user_db_path_;
  OimLoginSettings transfer_settings_;
  std::optional<UserLoginVersion> login_versions_;

  ClientOptions client_options_;  // UI thread
  int listener_counter_ = 0;  // last id given; never reset
  ListenerList listeners_;
  int delivering_ = 0;  // relay deliveries under way on the UI thread
  talk_base::Thread* ui_thread_ = nullptr;  // borrowed: the thread that runs the loop
  platform::MessageThreadId ui_queue_ = platform::kNoMessageThread;  // where late destroys go
  // Written on the UI thread under session_mutex_, which the transfer-link road takes to
  // reach the session's link from any thread.
  mutable std::mutex session_mutex_;
  std::unique_ptr<LoginSession> client_;
  struct Parked {
    std::unique_ptr<LoginSession> login;
    std::shared_ptr<OimThread> oim;
  };
  std::vector<Parked> parked_;  // dropped during a delivery, destroyed from the loop
};
