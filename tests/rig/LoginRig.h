// A client started in the test process against five loopback servers, with a store of
// its own and a log of the login events: the rig every test folder logs in with. The
// scripts' Lua runs inside the UI loop until a chosen event line.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/main_object/ClientOptions.h"
#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "app/store/OrvaneSqlite.h"
#include "tests/rig/FiveServers.h"
#include "tests/rig/StartedClient.h"
#include "wiring/ClientWiring.h"

namespace test_rig {

struct RigSettings {
  std::string prelude;  // Lua run before the loop, after the recorder script
  ClientOptions options = FastOptions();
  int dead_entry = 0;  // a directory entry where nothing listens
  std::map<int, DirectoryEntry> extra_entries;  // the test's own fakes in the directory
  // Empty: the main object's and the login manager's rows alone.
  std::vector<LuaRegistration> registrations;
  // The shipped program's parts plugged in (WireClientParts) on top of the options.
  bool shipped_parts = false;
};

// The shipped program's rows and parts, over the given waits.
inline RigSettings ShippedSettings(std::string prelude = "") {
  RigSettings settings;
  settings.prelude = std::move(prelude);
  settings.registrations = ClientRegistrations();
  settings.shipped_parts = true;
  return settings;
}

struct LoginRig {
  explicit LoginRig(const std::string& prelude = "", ClientOptions options = FastOptions(), int dead_entry = 0)
      : LoginRig(RigSettings{prelude, std::move(options), dead_entry, {}, {}, false}) {}
  explicit LoginRig(RigSettings settings)
      : client(std::string(kRecorderScript) + settings.prelude, servers.Directory(settings.dead_entry, settings.extra_entries),
               std::move(settings.registrations)),
        store(client.root()),
        log(client.main()) {
    store.SetCurrentUserSource([] { return GetCurrentUserId(); });
    settings.options.store = &store;
    if (settings.shipped_parts) WireClientParts(settings.options);
    client.main().SetClientOptions(std::move(settings.options));
    for (const char* name : {"WM_LOGIN_DONE_MSG", "WM_CONNECT_TIMEOUT"}) log.Watch(name, true);
    for (const char* name : {"WM_NET_RECOVERY", "WM_CONNECT_TIMEOUT"}) log.Watch(name, false);
  }
  ~LoginRig() {
    client.main_owner().reset();  // the login's threads use the store and the log
    SetCurrentUserId(0);
  }
  LoginRig(const LoginRig&) = delete;
  LoginRig& operator=(const LoginRig&) = delete;

  // Runs Lua inside the loop until the count-th event line starting with stop_at.
  void Run(const std::string& lua, const std::string& stop_at, int count = 1) {
    client.Run([&] {
      log.StopAt(stop_at, count);
      ASSERT_EQ(luaL_dostring(StartedClient::State(), lua.c_str()), 0) << lua_tostring(StartedClient::State(), -1);
    });
  }
  // Logs user 1 in with the scripts' call and returns once the login is done.
  void LogIn(const std::string& user = "1", const std::string& password = "pw") {
    Run("main:JudgeUserIdentify('" + user + "', '" + password + "', 1)", kLoginDone);
  }
  LoginSession* thread() { return client.main().GetClientThread(); }

  static constexpr const char* kLoginDone = "login:WM_LOGIN_DONE_MSG/";

  FiveServers servers;
  StartedClient client;
  OrvaneSqlite store;
  EventLog log;
};

}  // namespace test_rig
