// The application object of the client: brings up the UI engine with the two global
// functions, registers every Lua object and class in a fixed order, loads the UI package
// "Orvane", creates the hidden main window through which other threads and programs reach
// the UI thread, and runs the message loop. One per process, on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_message.h"
#include "uiengine/lua_runtime.h"

// One row of the registration order: a function that registers objects or classes into
// the engine's environment and does nothing for a null one.
struct LuaRegistration {
  const char* name;  // the registration's own name, for the log
  void (*run)(LRT_Env* env);
};

// What the main object offers the application host; every part may stay empty until the
// main object exists.
struct MainObjectHooks {
  // Told the hidden window once it exists.
  std::function<void(platform::WindowId)> set_main_window;
  // Messages 0x0400-0x7FFF and 0xC000-0xFFFF to the hidden window; 0 while unset.
  std::function<std::intptr_t(const platform::WindowMessage&)> on_window_message;
  // The current user's id, for OrvaneExit's line; 0 while unset.
  std::function<std::uint64_t()> current_user_id;
};
// UI thread only, before or while the loop runs.
void SetMainObjectHooks(MainObjectHooks hooks);

inline constexpr const char* kMainWindowClass = "OrvaneWnd";
inline constexpr const char* kMainWindowTitle = "OrvaneMainWnd";
inline constexpr const char* kUiPackageName = "Orvane";

class OrvaneApp {
 public:
  // Starts the engine and registers the global functions; cannot fail. The command line
  // and show flag are kept, not read. registrations: in the order they must run.
  OrvaneApp(std::string command_line, int show_flag, std::vector<LuaRegistration> registrations);
  virtual ~OrvaneApp();
  OrvaneApp(const OrvaneApp&) = delete;
  OrvaneApp& operator=(const OrvaneApp&) = delete;

  // Registrations, the package, the hidden window, then the loop until a quit message:
  // its exit code, or 0 when the window could not be made.
  virtual int Run();
  // Non-zero once the package loaded; else what the error box gave.
  virtual int RegisterLuaAndLoadXar();
  // The registrations alone, ahead of Run, which then skips them; once per object.
  void RegisterLua();

  platform::WindowId main_window() const { return main_window_; }
  const std::string& command_line() const { return command_line_; }
  int show_flag() const { return show_flag_; }

 private:
  static void RegisterGlobalApis();
  int LoadXar();
  bool CreateMainWindow();

  std::string command_line_;
  int show_flag_ = 0;
  std::vector<LuaRegistration> registrations_;
  platform::WindowId main_window_ = platform::kNoWindow;
  bool tearing_down_ = false;  // the destructor destroys the window
  bool registered_ = false;    // the registrations ran
};

// The global Lua functions and the engine's script-error callback.
int OrvaneExit(lua_State* L);
int OnScriptError(void* reserved, const char16_t* context, const char16_t* message, void* reserved2);
// The hidden window's procedure.
std::intptr_t MainWndProc(const platform::WindowMessage& msg);
