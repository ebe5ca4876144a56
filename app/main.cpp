// The client program: start-up checks, version check and updater hand-off, an instance
// slot, the crash handler, the application host and its message loop, and the shutdown
// in the reverse order. Every early end says why, on standard error and in the log; the
// normal paths end with exit code 0, a client that cannot run at all with 1.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "app/settings/LuaOvTray.h"
#include "app/settings/XSettings.h"
#include "app/shell/BuildConfig.h"
#include "app/shell/CrashDump.h"
#include "app/shell/OrvaneApp.h"
#include "app/shell/OrvaneVersion.h"
#include "app/shell/startup.h"
#include "platform/KeyValueStore.h"
#include "platform/message_loop.h"
#include "platform/runtime_dir.h"
#include "platform/termination_signals.h"
#include "platform/window_registry.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/Filesystem.h"
#include "talk_base/files/PathName.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/stream/log_stream.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/window/Win32Thread.h"
#include "uiengine/engine_host.h"
#include "wiring/ClientWaits.h"
#include "wiring/ClientWiring.h"

namespace {

// Set once SIGINT or SIGTERM came: a quit posted before the window loop runs may be taken
// by a wait that is not the loop, so start-up also looks here before it goes on.
std::atomic<bool> g_end_asked{false};

// SIGINT and SIGTERM end the client as its scripts would: a quit to the UI thread, then
// the normal shutdown. A second one ends it at once, for a shutdown that hangs.
std::unique_ptr<platform::TerminationSignals> WatchTerminationSignals(platform::MessageThreadId ui_thread) {
  auto watched = platform::TerminationSignals::Watch([ui_thread](int signal_number) {
    if (g_end_asked.exchange(true)) {
      LOG(LS_WARNING) << "signal " << signal_number << " again: ending at once";
      std::_Exit(128 + signal_number);
    }
    LOG(LS_INFO) << "signal " << signal_number << ": the client ends";
    platform::PostQuitToThread(ui_thread, 0);
  });
  if (!watched.ok()) {
    LOG(LS_WARNING) << watched.status().message() << "; SIGINT and SIGTERM end the client at once";
    return nullptr;
  }
  return std::move(watched.value());
}

}  // namespace

int main(int argc, char** argv) {
  // Before any other thread starts, so that none of them is killed by these signals.
  const std::unique_ptr<platform::TerminationSignals> signals = WatchTerminationSignals(platform::CurrentMessageThread());
  const std::string command_line = CommandLineOf(argc, argv);

  // Nothing here needs administrator rights: the decision never asks for a relaunch.
  const Relaunch relaunch = ElevationDecision(command_line, CurrentOsVersion(), false);

  talk_base::PathName program;
  talk_base::Filesystem::GetAppPathname(&program);
  {
    platform::KeyValueStore registry(platform::KeyValueStore::DefaultFolder());
    EnsureCapturePlugin(&registry, program.Folder());
  }

  // This thread becomes the UI thread, wrapped without being started: the window loop of
  // the host serves its queue through the thread's own hidden window.
  talk_base::Win32Thread ui_thread;
  ui_thread.WrapCurrentThread();

  uiengine::StampProgramLog();

  talk_base::PathName log_path;
  log_path.AssignFolder(program.ParentFolder());
  log_path.AddSubfolder("log");
  talk_base::Filesystem::CreateFolder(log_path);  // a fresh install has no log folder yet
  log_path.AssignFileName("orvane.log");
  talk_base::StdioFileStream log_file;
  int open_error = 0;
  const bool logging_to_file = log_file.Open(log_path.FullPath(), "a+", &open_error);
  if (logging_to_file) {
    log_file.DisableBuffering();
    talk_base::AddLogStream(&log_file, talk_base::LS_INFO);
  } else {
    // The client can work without its log, but whoever looks for it must learn why it is not there.
    LOG_E(LS_ERROR, ERRNO, open_error) << "cannot write the log file " << log_path.FullPath()
                                       << "; logging to standard error only (make its folder writable)";
  }
  if (relaunch != Relaunch::None) LOG(LS_WARNING) << "administrator rights asked for; none are needed here";

  // Every way out removes the log stream before closing it, then lets the thread go.
  const auto close_log = [&] {
    if (logging_to_file) talk_base::RemoveLogStream(&log_file);
    log_file.Close();
    talk_base::CurrentThreadRegistry::SetCurrentThread(nullptr);
    return 0;
  };

  // Every mutex and window socket lives in the runtime folder: without it nothing can run.
  if (const auto runtime = platform::RuntimeDir(); !runtime.ok()) {
    LOG(LS_ERROR) << "the client cannot start: " << runtime.status().message()
                  << "; set ORVANE_RUNTIME_DIR to a folder of your own";
    close_log();
    return 1;
  }

  // A client that was killed left its window sockets behind; nobody else removes them.
  platform::SweepDeadWindowEntries();

  OrvaneVersion version(BuildConfig::instance());
  if (!version.IsUpdaterIdle()) return close_log();  // it has said why
  const std::string current = version.CurrentVersion();
  if (!SameWord(command_line, "-AdminAuto")) {
    LOG(LS_INFO) << "Current client version : " << current;
    const std::string latest = version.LatestVersion();
    LOG(LS_VERBOSE) << "Latest version : " << latest;
    if (!current.empty() && !latest.empty()) {
      const int result = OrvaneVersion::CompareVersion(current, latest);
      LOG(LS_VERBOSE) << "Compare version result : " << result;
      if (result < 0 && version.RunUpdater(latest, current)) return close_log();
    }
  }

  RenameShortcuts(PlatformShortcutFolders());

  int exit_code = 0;
  std::optional<platform::NamedMutex> slot;
  if (g_end_asked) {
    LOG(LS_INFO) << "ended by a signal before the client started";
  } else if (slot = ClaimInstanceSlot(); !slot) {
    LOG(LS_WARNING) << "all " << kInstanceSlots << " instance slots are held by running clients; "
                    << "end one of them and start again";
  } else {
    CrashDump::Install("Orvane", true, program.Folder());
    OrvaneApp app(command_line, 0, ClientRegistrations());
    SetTrayWindowSource([&app] { return app.main_window(); });  // the tray's icon belongs to the hidden window
    // The main object is made here, right after the host, and deleted before it.
    MainDll::CreateInstance();
    ClientOptions options;
    options.timings = WaitsFromEnvironment();
    WireClientParts(options);
    MainDll::GetInstance()->SetClientOptions(std::move(options));
    XSettings::instance().SetCurrentUserSource([] { return GetCurrentUserId(); });
    exit_code = app.Run();
    // Ended from outside (a signal, another program closing it) or by scripts that did
    // not log out: the servers see the user leave, not drop.
    if (MainDll* main = MainDll::GetInstance()) main->LogOutAtExit();
    OvTray::Shutdown();
    MainDll::DestroyInstance();
  }

  close_log();
  if (slot) (void)slot->Release();
  return exit_code;
}
