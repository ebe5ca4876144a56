// A client started in the test process: a temp install tree with a package whose entry
// script the test writes, the UI thread object, the application host with the main
// object's and the login manager's registrations, and the main object itself. Work runs
// on the UI thread inside the message loop, with the hidden window in place.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_object/LuaMainDll.h"
#include "app/main_object/MainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/shell/BuildConfig.h"
#include "app/shell/OrvaneApp.h"
#include "platform/message_loop.h"
#include "platform/program_path.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/window/Win32Thread.h"
#include "tests/support/TempDir.h"

namespace test_rig {

// One entry of a server directory: a host (or an address text such as a URL) and a port
// (0: none written).
struct DirectoryEntry {
  std::string addr = "127.0.0.1";
  std::uint16_t port = 0;
};

// A server directory with exactly these entries, by number.
inline std::string ServerDirectory(const std::map<int, DirectoryEntry>& entries) {
  std::string servers;
  for (const auto& [no, entry] : entries) {
    servers += "<server no=\"" + std::to_string(no) + "\" addr=\"" + entry.addr + "\"";
    if (entry.port != 0) servers += " port=\"" + std::to_string(entry.port) + "\"";
    servers += "/>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><buildsettings version=\"1.0\"><build>"
         "<serverAddr type=\"1\">" + servers + "</serverAddr></build></buildsettings>";
}

// The directory of a client whose servers sit at these loopback ports, entries 1 up.
inline std::string ServerDirectory(const std::vector<std::uint16_t>& ports) {
  std::map<int, DirectoryEntry> entries;
  for (std::size_t i = 0; i < ports.size(); ++i) entries[static_cast<int>(i + 1)] = {"127.0.0.1", ports[i]};
  return ServerDirectory(entries);
}

// All five servers at one loopback port.
inline std::string ServerDirectory(std::uint16_t port) { return ServerDirectory({port, port, port, port, port}); }

class StartedClient {
 public:
  // onload: the package's entry script; it runs before the loop, with both objects there.
  explicit StartedClient(const std::string& onload, std::uint16_t server_port = 1)
      : StartedClient(onload, ServerDirectory(server_port)) {}
  // directory_xml: a server directory of the form ServerDirectory writes. registrations:
  // the start-up rows (empty: the main object's and the login manager's alone; the
  // shipped program's are ClientRegistrations() of wiring/).
  StartedClient(const std::string& onload, const std::string& directory_xml,
                std::vector<LuaRegistration> registrations = {})
      : directory_(141, "3.2", directory_xml) {
    tree_.WriteFile("xar/Orvane/onload.lua", onload);
    platform::SetProgramPathForTesting(tree_.Join("bin/orvane"));
    ui_.WrapCurrentThread();  // as the program does: other threads' sends are served
    if (registrations.empty()) {
      registrations = {{"RegisterMainDllObj", RegisterMainDllObj}, {"RegisterLoginObj", RegisterLoginObj}};
    }
    app_ = std::make_unique<OrvaneApp>("", 0, std::move(registrations));
    main_ = std::make_unique<MainDll>(directory_);
  }
  ~StartedClient() {
    main_.reset();
    app_.reset();
    OvLogin::instance().RemoveAllListeners();
    talk_base::CurrentThreadRegistry::SetCurrentThread(before_);
    platform::SetProgramPathForTesting("");
  }
  StartedClient(const StartedClient&) = delete;
  StartedClient& operator=(const StartedClient&) = delete;

  // Loads the package, makes the window, runs body inside the loop and returns when
  // something ends the loop (body may leave that to others). The loop's exit code.
  int Run(std::function<void()> body) {
    Starter starter{std::move(body)};
    std::thread([&] { ui_.Post(&starter); }).join();  // served once the loop runs
    return app_->Run();
  }

  MainDll& main() { return *main_; }
  std::unique_ptr<MainDll>& main_owner() { return main_; }
  const std::string& root() const { return tree_.path(); }
  test_support::TempDir& tree() { return tree_; }

  static lua_State* State() {
    LRT_Env* env = LRT_GetEnv(nullptr);
    lua_State* L = LRT_GetLuaState(LRT_GetRuntime(env, nullptr));
    LRT_ReleaseEnv(env);
    return L;
  }
  // The strings of the global array `name`, which is emptied.
  static std::vector<std::string> Take(const char* name = "received") {
    lua_State* L = State();
    std::vector<std::string> items;
    lua_getglobal(L, name);
    if (lua_istable(L, -1)) {
      const int n = static_cast<int>(lua_objlen(L, -1));
      for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        std::size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        items.emplace_back(text != nullptr ? std::string(text, len) : std::string("<not a string>"));
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_setglobal(L, name);
    return items;
  }

 private:
  struct Starter : talk_base::MessageHandler {
    explicit Starter(std::function<void()> run) : body(std::move(run)) {}
    void OnMessage(talk_base::Message*) override { body(); }
    std::function<void()> body;
  };

  test_support::TempDir tree_;
  test_support::ScopedRuntimeDir runtime_;  // the hidden window is published
  BuildConfig directory_;
  talk_base::Thread* before_ = talk_base::CurrentThreadRegistry::Peek();
  talk_base::Win32Thread ui_;
  std::unique_ptr<OrvaneApp> app_;
  std::unique_ptr<MainDll> main_;
};

// Lua: `received` gathers one line per listener call, "name(arg,arg)", numbers with
// %.17g and texts in quotes; Listen(name) attaches such a listener to the main object,
// LoginListen(name) to the login manager (its lines start "login:").
inline constexpr const char* kRecorderScript = R"lua(
received = {}
main = GetGlobalObject("Orvane.MainDll.Obj")
login = GetGlobalObject("Orvane.OvLogin.Obj")
local function show(v)
  if type(v) == "number" then return string.format("%.17g", v) end
  return "'" .. tostring(v) .. "'"
end
function Recorder(prefix)
  return function(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[#parts + 1] = show((select(i, ...))) end
    received[#received + 1] = prefix .. "(" .. table.concat(parts, ",") .. ")"
  end
end
function Listen(name) return main:AttachResultListener(name, Recorder(name)) end
function LoginListen(name) login:AttachResultListener(name, Recorder("login:" .. name)) end
)lua";

}  // namespace test_rig
