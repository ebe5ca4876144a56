// One login's session: a thread of its own that owns the login's identity, server
// connections, services and transfer link, lends them through the main object while it
// is the current session, and runs the login state machine from the network check to
// logged in, closing and reconnecting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/main_object/ClientOptions.h"
#include "app/main_object/LoginIdentity.h"
#include "app/main_object/LoginLinks.h"
#include "app/main_object/LoginSessionObserver.h"
#include "app/services/UserService.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"

class BuildConfig;
class OimThread;
class ServiceHost;
class OrvaneSqlite;
class OrvaneUserStore;
class OrvaneGroupStore;
class OrvaneEnterpriseStore;
class OrvaneDiscussStore;

// Made, started and destroyed on the UI thread by the main object, which it reports to
// and which borrows its links while it is the current session. Its steps run on the
// threads its message table names; the status is written only by the step handlers.
// Destroying it refuses further notices to the UI, drops its steps queued there, waits
// for the lends under way, shuts its transfer link down when the main object has not taken it, stops its thread, then
// its connections and services go (LoginLinks' order).
class LoginSession : public talk_base::Thread,
                     public talk_base::MessageHandler,
                     public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  enum Status : std::uint32_t {
    STATUS_NULL = 0,
    STATUS_CHECK = 1,
    STATUS_LOGIN = 2,
    STATUS_LOGINING = 3,
    STATUS_OK = 4,
    STATUS_CLOSED = 5,
  };
  // Client-thread message ids.
  enum MessageId : std::uint32_t {
    kNetworkCheck = 0,
    kLogin = 1,
    kReconnect = 2,
    kServersLogin = 3,
    kLoginComplete = 4,
    kClose = 5,
    kLoginTimeout = 6,
    kConnectTimeout = 7,
    kGuestLogin = 9,
    // A report of a connection, service or the transfer link, carried to our thread.
    kServerError = 10,
    kServerLoginValue = 11,
    kTransferPingTimeout = 12,
  };
  static constexpr int kAllServers = 0xFFFFF;

  // Creates the four connections and the four services. The observer, the services'
  // host and the server directory outlive the session.
  LoginSession(LoginSessionObserver& observer, ServiceHost& host, const BuildConfig& directory,
               ClientOptions options);
  ~LoginSession() override;

  // Starts a login of this user with this text (cut to 40 bytes) and mode.
  void LoginAction(std::uint64_t user_id, std::string_view text, int mode,
                   UserService::PasswordForm form = UserService::PasswordForm::kTyped);
  // The user's stop: the client closes and stays logged out.
  void UserStop();
  // One step of the state machine; any thread. The status read after the step.
  std::uint32_t ChangeStatus(std::uint32_t status);

  void OnMessage(talk_base::Message* msg) override;
  // This login's transfer link, held only for the call; any thread. False: none.
  bool WithTransferLink(const std::function<void(OimThread&)>& use);
  // A copy for the road's users, who hold it only while they post to it; any thread.
  std::shared_ptr<OimThread> CopyTransferLink() const;
  // Takes the link away (a log-out, or before the session goes); whoever takes it shuts
  // it down. The last holder frees it.
  std::shared_ptr<OimThread> TakeTransferLink();
  // The connections and services. The session's own threads and the UI thread (which
  // alone destroys the session) use them directly; any other thread borrows them through
  // a lend taken while the session is the main object's current one.
  LoginLinks* links() { return &links_; }
  // A lend holds the session's destruction back until it ends; false once the session
  // is going. Whatever a lend does must not wait for the UI thread.
  bool BeginLend();
  void EndLend();
  std::uint32_t status() const { return status_.load(); }
  // m_bLoginSuccess: a login of this session has completed; any thread.
  bool login_succeeded() const { return login_success_.load(); }
  // Tells this session's UI notices from those of the sessions before it.
  std::uint64_t serial() const { return serial_; }
  int server_value() const { return server_value_.load(); }
  // Who this login is for: the one place of its user id, mode and text, which the
  // session publishes as the process-wide current user id. A copy; any thread.
  LoginIdentity Identity() const;

  // Slots. A connection, service or the transfer link reports on its own thread inside
  // its signal's emission. A slot whose step may wait for another thread (a close joins
  // the heart beats, whose failure waits for the same signal; completion sends) only
  // posts when called away from our thread, and the step runs here; the others record a
  // value and post at most.
  void OnServerLoginProgress(int value);
  void OnMainServerAuthenticated(std::string session_key);
  void OnGuestAccount(std::uint64_t user_id);
  void ServerNo(int server_number, int error);
  void OnTransferPingTimeout();
  void OnClockOffset(std::int64_t offset_s) { observer_.OnClockOffset(offset_s); }

 private:
  void CheckNetwork();
  void OnLogin();
  void OnGetExperienceInfo();
  void OnReconnect();
  void OnServersLogin();
  void OnLoginComplete();
  void OnClose();
  void OnLoginTimeout();
  void OnConnectTimeout();
  void OnReport(talk_base::Message* msg);
  // A notice through the UI event table; the send returns once it ran there. False when
  // there is no main window, or this object is going.
  bool SendToUi(std::uint32_t id);
  void PostToUi(std::uint32_t id);
  // Where the network check and the main login run: the calling thread, else ours.
  talk_base::Thread* StepThread();
  void SaveLists();
  // The login time-out, on the queue of the thread given, and its clearing there.
  void PostLoginTimeout(talk_base::Thread* on, int delay_ms);
  void ClearLoginTimeout();
  void SetStatus(std::uint32_t status);  // step handlers only
  // Posts the report to our thread unless we are on it; true when posted (data then ours).
  bool PostReport(std::uint32_t id, talk_base::MessageData* data = nullptr);
  void CloseOnServerError();
  void DisconnectSources();
  // Refuses further lends and waits for those under way.
  void EndLends();
  OrvaneSqlite& Store() const;
  void AttachStores();

  LoginSessionObserver& observer_;
  ServiceHost& host_;
  const BuildConfig& directory_;
  const ClientOptions options_;
  const std::uint64_t serial_;
  std::atomic<std::uint32_t> status_{STATUS_NULL};
  std::atomic<bool> login_success_{false};  // m_bLoginSuccess
  std::atomic<int> server_value_{0};       // m_nServerValue
  std::atomic<bool> stopped_{false};        // a user stop: no reconnect from here on
  std::atomic<bool> going_{false};          // set first thing by the destructor
  // Where the pending login time-out was posted (the UI thread or this one); null: none.
  std::atomic<talk_base::Thread*> login_timeout_queue_{nullptr};
  std::recursive_mutex lock_;               // ServerNo's check-and-close only
  mutable std::mutex fields_mutex_;         // identity_; never held across a call out
  LoginIdentity identity_;
  // Store adapters of this login's services; declared before links_ so they outlive them.
  std::unique_ptr<OrvaneUserStore> user_store_;
  std::unique_ptr<OrvaneGroupStore> group_store_;
  std::unique_ptr<OrvaneEnterpriseStore> enterprise_store_;
  std::unique_ptr<OrvaneDiscussStore> discuss_store_;
  LoginLinks links_;
  std::mutex lend_mutex_;  // lends_ and lends_closed_ only; never held across a call out
  std::condition_variable lends_done_;
  int lends_ = 0;
  bool lends_closed_ = false;
  mutable std::mutex link_mutex_;  // oim_ only; never held across a call out
  std::shared_ptr<OimThread> oim_;
};
