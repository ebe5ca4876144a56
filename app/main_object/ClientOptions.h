// What a login's client thread object takes from outside besides the server directory:
// its waits, the network check, and the steps of login completion that other parts of
// the client plug in. Tests shorten the waits and answer the network check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_object/UserStateMonitor.h"
#include "app/shell/OrvaneVersion.h"
#include "platform/network_presence.h"

class ChatSinks;
class OimBridgeTaskFactory;
class OimThread;
class OrvaneSqlite;

// What one part of the client does when a login completes. Each part appends its own
// hook; every call runs on the client thread, in the order the hooks were added, and
// must not wait for the UI thread's scripts (post instead).
struct LoginCompletionHook {
  std::string name;  // for the log
  // The first completion of a login started by the scripts (a reconnect is not a new
  // login): the user id that logged in.
  std::function<void(std::uint64_t user_id)> once_per_login;
  // Every completion, reconnects included.
  std::function<void(std::uint64_t user_id)> every_completion;
  // The scripts logged out or the login was given up for another one: what the part keeps
  // for the user goes. Called on the UI thread.
  std::function<void()> log_out;
};

// Called on the client thread for every new transfer link of every login and re-login,
// before the link starts: the place to connect its signals. The link is destroyed by its
// login; a slot connected here must not keep the reference.
using TransferLinkHook = std::function<void(OimThread& link)>;

// The client's waits. An operator or a test sets them for a run through the environment
// variable ORVANE_WAITS (wiring/ClientWaits.h).
struct ClientTimings {
  int login_timeout_ms = 30000;       // main-server login and guest account
  int guest_info_timeout_ms = 5000;   // guest request
  int reconnect_delay_ms = 2000;      // after a close that follows a completed login
  int connect_timeout_ms = 8000;      // a re-login that has not completed
  int network_retry_ms = 1000;        // no network
  int network_retry_up_ms = 100;      // a network without LAN or WAN reach
  std::uint32_t keep_alive_ms = 50000;                 // the service links' heart beat
  std::uint32_t keep_alive_answer_timeout_ms = 30000;  // silence after a heart beat that closes the link
  std::uint32_t ping_period_ms = 20000;  // the transfer link's heart beat
  std::uint32_t ping_timeout_ms = 5000;  // and its answer's wait
  int version_check_ms = kVersionCheckTimeoutMs;  // the start's wait for the update server, from its asking
};

struct ClientOptions {
  ClientTimings timings;
  // Empty: the platform's answer, where loopback counts when the main server is local.
  std::function<platform::NetworkPresence()> network_check;
  std::vector<LoginCompletionHook> completion_hooks;
  std::vector<TransferLinkHook> transfer_link_hooks;
  // The services' chat sink: null gives the services none. Shared: it outlives every login.
  std::shared_ptr<ChatSinks> chat_sinks;
  // Set on every new transfer link; null: voice and assistance requests are dropped.
  std::shared_ptr<OimBridgeTaskFactory> bridge_tasks;
  std::string guest_password = "584";  // overridden by the setting GLOBAL/GuestPassword
  // The idle monitor: its input source (null: the process's) and waits; an unset idle
  // interval is the settings' idle time.
  platform::InputActivitySource* input_source = nullptr;
  UserStateMonitorOptions monitor;
  OrvaneSqlite* store = nullptr;  // null: the process's store; else borrowed, outliving the logins
};
