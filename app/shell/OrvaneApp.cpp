// The application host: engine, global functions, registrations, package, hidden window
// and message loop.
#include "app/shell/OrvaneApp.h"

#include <utility>

#include "app/settings/OvTray.h"
#include "app/shell/BuildConfig.h"
#include "app/shell/message_box.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "uiengine/engine_host.h"
#include "uiengine/uiengine.h"

namespace {

// A function-local static, so SetMainObjectHooks can run before any OrvaneApp exists; each hook is
// checked before use because any of them may still be empty.
MainObjectHooks& Hooks() {
  static MainObjectHooks hooks;
  return hooks;
}

// "Load XAR失败!", "错误"
constexpr const char* kXarFailedText = "Load XAR\xE5\xA4\xB1\xE8\xB4\xA5!";
constexpr const char* kXarFailedCaption = "\xE9\x94\x99\xE8\xAF\xAF";
// "为了帮助我们改进质量,请反馈此脚本错误"
constexpr const char* kScriptErrorCaption =
    "\xE4\xB8\xBA\xE4\xBA\x86\xE5\xB8\xAE\xE5\x8A\xA9\xE6\x88\x91\xE4\xBB\xAC\xE6\x94\xB9\xE8\xBF\x9B\xE8\xB4"
    "\xA8\xE9\x87\x8F,\xE8\xAF\xB7\xE5\x8F\x8D\xE9\xA6\x88\xE6\xAD\xA4\xE8\x84\x9A\xE6\x9C\xAC\xE9\x94\x99"
    "\xE8\xAF\xAF";
// Only a directory build number of 162 shows the script-error box; every build logs the error.
constexpr std::int32_t kBuildWithScriptErrorBox = 162;

}  // namespace

void SetMainObjectHooks(MainObjectHooks hooks) { Hooks() = std::move(hooks); }

OrvaneApp::OrvaneApp(std::string command_line, int show_flag, std::vector<LuaRegistration> registrations)
    : command_line_(std::move(command_line)), show_flag_(show_flag), registrations_(std::move(registrations)) {
  // The global functions go in before the engine starts, and the engine gets OnScriptError as its
  // script-error callback.
  RegisterGlobalApis();
  uiengine::StartEngine(OnScriptError);
}

OrvaneApp::~OrvaneApp() {
  // A window already destroyed during the loop is skipped; only the engine is stopped then.
  if (main_window_ != platform::kNoWindow && platform::IsWindow(main_window_)) {
    // The loop is over: this destroy must not leave a quit message behind for the next one.
    tearing_down_ = true;
    platform::DestroyWindow(main_window_);
  }
  uiengine::StopEngine();
}

void OrvaneApp::RegisterGlobalApis() {
  LRT_Env* env = LRT_CreateEnv(nullptr);
  LRT_RegisterGlobalAPI(env, {"OrvaneExit", OrvaneExit});
  LRT_RegisterGlobalAPI(env, {"JsonObj", uiengine::JsonObjConstructor});
  LRT_ReleaseEnv(env);
}

int OrvaneApp::Run() {
  RegisterLuaAndLoadXar();
  // No window, no loop: Run returns 0 without serving any message.
  if (!CreateMainWindow()) return 0;
  // No accelerator table is loaded on this platform: every message goes straight on.
  return platform::RunMessageLoop();
}

bool OrvaneApp::CreateMainWindow() {
  // Published: the updater finds it by class and title and ends the client through it.
  auto window = platform::CreateMessageWindow(
      {kMainWindowClass, kMainWindowTitle,
       [this](const platform::WindowMessage& msg) {
         // While the destructor tears down, the destroyed message is answered here instead of by
         // MainWndProc, so no quit message is posted.
         return tearing_down_ && msg.id == platform::kWindowDestroyed ? std::intptr_t{0} : MainWndProc(msg);
       },
       true});
  if (!window.ok()) {
    LOG(LS_ERROR) << "cannot create the main window: " << window.status().message();
    return false;
  }
  main_window_ = window.value();
  if (Hooks().set_main_window) Hooks().set_main_window(main_window_);
  return true;
}

void OrvaneApp::RegisterLua() {
  // A call to RegisterLua ahead of Run keeps Run's own call from running every registration a
  // second time.
  if (registered_) return;
  registered_ = true;
  LRT_Env* env = LRT_GetEnv(nullptr);
  // Rows run in vector order; a row without a function is skipped.
  for (const LuaRegistration& row : registrations_) {
    if (row.run != nullptr) row.run(env);
  }
  LRT_ReleaseEnv(env);
}

int OrvaneApp::RegisterLuaAndLoadXar() {
  RegisterLua();
  // LoadPackage reports 0 on success, which becomes 1 here; Run goes on to the window whatever
  // this returns.
  if (LoadXar() == 0) return 1;
  return ShowMessageBox(kXarFailedText, kXarFailedCaption);
}

int OrvaneApp::LoadXar() { return uiengine::LoadPackage(talk_base::GetDataRootA() + "xar", kUiPackageName); }

int OrvaneExit(lua_State*) {
  const std::uint64_t user = Hooks().current_user_id ? Hooks().current_user_id() : 0;
  LOG(LS_ERROR) << user << " global exit";
  // The quit message ends RunMessageLoop, so Run returns 0.
  platform::PostQuit(0);
  return 0;
}

int OnScriptError(void*, const char16_t* context, const char16_t* message, void*) {
  uiengine::ShowScriptErrorOnce(context, message, [](const std::string& text) {
    if (BuildConfig::instance().build() == kBuildWithScriptErrorBox) ShowMessageBox(text, kScriptErrorCaption);
    LOG(LS_ERROR) << "lua: " << text;
  });
  return 0;
}

std::intptr_t MainWndProc(const platform::WindowMessage& msg) {
  if (msg.id == platform::kWindowCreated) return 0;
  // Destroying the hidden window outside teardown ends the message loop.
  if (msg.id == platform::kWindowDestroyed) {
    platform::PostQuit(0);
    return 0;
  }
  // The user range stops before kFirstAppMessage, the registered range includes its last message;
  // both go to the tray first and then to the main object's hook, and everything else gets the
  // default procedure.
  const bool user_range = msg.id >= platform::kFirstUserMessage && msg.id < platform::kFirstAppMessage;
  const bool registered_range = msg.id >= platform::kFirstRegisteredMessage && msg.id <= platform::kLastRegisteredMessage;
  if (user_range || registered_range) {
    // The tray's procedure sits in front of the main object's relay for its own messages.
    return OvTray::TrayWndProc(msg, [](const platform::WindowMessage& relayed) -> std::intptr_t {
      return Hooks().on_window_message ? Hooks().on_window_message(relayed) : 0;
    });
  }
  return platform::DefaultWindowProcedure(msg);
}
