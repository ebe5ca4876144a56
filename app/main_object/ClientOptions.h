// What a login's client thread object takes from outside besides the server directory:
// its waits, the network check, and the steps of login completion that other parts of
// the client plug in. Tests shorten the waits and answer the network check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/main_object/UserStateMonitor.h"
#include "platform/network_presence.h"

class OrvaneSqlite;

// Steps at the end of a login that belong to other parts of the client; each is called
// on the client thread and may be left unset.
class LoginCompletionHooks {
 public:
  virtual ~LoginCompletionHooks() = default;
  // First completed login of a client thread object: the notice store checks its tables.
  virtual void CheckNoticeStore(std::uint64_t /*user_id*/) {}
  // The file manager's peer session manager for this user.
  virtual void StartSessionManager(std::uint64_t /*user_id*/) {}
  // The app-center configuration download, once per login.
  virtual void StartAppCenterDownload(std::uint64_t /*user_id*/) {}
};

struct ClientTimings {
  int login_timeout_ms = 30000;       // main-server login and guest account
  int guest_info_timeout_ms = 5000;   // guest request
  int reconnect_delay_ms = 2000;      // after a close that follows a completed login
  int connect_timeout_ms = 8000;      // a re-login that has not completed
  int network_retry_ms = 1000;        // no network
  int network_retry_up_ms = 100;      // a network without LAN or WAN reach
  std::uint32_t keep_alive_ms = 50000;
  std::uint32_t ping_period_ms = 0;   // the transfer link's heart beat; 0: the link's own
  std::uint32_t ping_timeout_ms = 0;
};

struct ClientOptions {
  ClientTimings timings;
  // Empty: the platform's answer, where loopback counts when the main server is local.
  std::function<platform::NetworkPresence()> network_check;
  std::shared_ptr<LoginCompletionHooks> completion_hooks;  // shared with the part that plugs it in
  std::string guest_password = "584";
  // The idle monitor: its input source (null: the process's) and waits; an unset idle
  // interval is the settings' idle time.
  platform::InputActivitySource* input_source = nullptr;
  UserStateMonitorOptions monitor;
  OrvaneSqlite* store = nullptr;  // null: the process's store; else borrowed, outliving the logins  // overridden by the setting GLOBAL/GuestPassword
};
