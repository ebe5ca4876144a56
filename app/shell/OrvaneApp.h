// The application object of the client: brings up the UI engine with the two global
// functions, registers every Lua object and class in a fixed order, loads the UI package
// "Orvane" and runs the UI thread's loop until the scripts end it. One per process, on the
// UI thread, which is the current base-library thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

  // Registrations, the package, then the loop until the scripts end it: 0.
  virtual int Run();
  // Non-zero once the package loaded; else what the error box gave.
  virtual int RegisterLuaAndLoadXar();

  const std::string& command_line() const { return command_line_; }
  int show_flag() const { return show_flag_; }

 private:
  static void RegisterGlobalApis();
  static void InitUiEngine();
  static void UninitUiEngine();
  int LoadXar();

  std::string command_line_;
  int show_flag_ = 0;
  std::vector<LuaRegistration> registrations_;
};

// The global Lua functions and the engine's script-error callback.
int OrvaneExit(lua_State* L);
int OnScriptError(void* reserved, const char16_t* context, const char16_t* message, void* reserved2);
