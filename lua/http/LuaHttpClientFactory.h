// The one factory of the scripts' web requests: it makes the clients, queues the
// prepared ones, runs at most ten at once, and once a request has ended hands its result
// to the client's listeners and deletes the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <lua.hpp>

#include "lua/http/OrvaneHttpClient.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"

namespace lua {

struct HttpClientSettings {
  talk_base::Thread* ui_thread = nullptr;  // null: the main object's UI thread, else the creating thread
  int pump_period_ms = 100;                // how often waiting requests are looked at
  int request_timeout_ms = 30000;
  std::function<std::string()> data_root;  // empty: the folder above the program's folder
  std::function<std::string()> temp_folder;  // empty: the program's private temporary folder
  std::function<std::uint64_t()> user_id;    // empty: the user logged in
};

// Lives on the UI thread for the life of the program; every member runs there.
class LuaHttpClientFactory : public sigslot::has_slots<>, private talk_base::MessageHandler {
 public:
  static constexpr std::uint32_t kPumpMessage = 0x1000001;
  static constexpr std::uint32_t kDoneMessage = 0x1000002;
  static constexpr int kMaxWorking = 10;

  // Made on first use on the UI thread, never destroyed.
  static LuaHttpClientFactory* GetInstance();
  // Tests: the process's factory from now on is a new one with these settings.
  static void ResetInstance(HttpClientSettings settings);

  explicit LuaHttpClientFactory(HttpClientSettings settings);
  ~LuaHttpClientFactory() override;
  LuaHttpClientFactory(const LuaHttpClientFactory&) = delete;
  LuaHttpClientFactory& operator=(const LuaHttpClientFactory&) = delete;

  // A new client, owned here, whose script handle lives in L.
  OrvaneHttpClient* CreateClient(lua_State* L);
  bool Owns(const OrvaneHttpClient* client) const { return clients_.count(client) != 0; }

  // Where a download of the url goes: avatars under the user's folder, application
  // icons under "res/app" (made with its parents), named by the url's MD5.
  std::string AvatarPath(const std::string& url) const;
  std::string AppIconPath(const std::string& url) const;
  std::string TempFolder() const;

  int working() const { return working_; }
  int started() const { return started_; }
  int done() const { return done_; }
  std::size_t waiting() const;

 private:
  struct Entry {
    std::unique_ptr<OrvaneHttpClient> client;
    lua_State* L;
  };
  void OnRequestReady(OrvaneHttpClient* client);
  void OnRequestDone(OrvaneHttpClient* client);
  void OnProgress(OrvaneHttpClient* client, std::size_t count);
  void OnMessage(talk_base::Message* msg) override;
  void Pump();
  void Finish(OrvaneHttpClient* client);
  std::string DataRoot() const;

  HttpClientSettings settings_;
  talk_base::Thread* ui_thread_;  // borrowed: outlives the factory
  std::map<const OrvaneHttpClient*, Entry> clients_;  // every client not deleted yet
  mutable std::recursive_mutex queue_lock_;  // guards queue_ only
  std::deque<OrvaneHttpClient*> queue_;      // prepared, not started, oldest first
  int working_ = 0;
  int started_ = 0;
  int done_ = 0;
};

}  // namespace lua
