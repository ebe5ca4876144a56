// The client program's entry, above every layer: start-up checks, version check and
// updater hand-off, an instance slot, the crash handler, the application host with the
// client's parts plugged in and its message loop, and the shutdown in the reverse order.
// Every early end says why, on standard error and in the log; the normal paths end with
// exit code 0, a client that cannot run at all with 1.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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


// The client's own log, log/orvane.log beside the program folder, from Info up. Closed
// explicitly on every way out: the stream is removed before the file closes.
class ClientLog {
 public:
  explicit ClientLog(const talk_base::PathName& program) {
    talk_base::PathName path;
    path.AssignFolder(program.ParentFolder());
    path.AddSubfolder("log");
    talk_base::Filesystem::CreateFolder(path);  // a fresh install has no log folder yet
    path.AssignFileName("orvane.log");
    int open_error = 0;
    to_file_ = file_.Open(path.FullPath(), "a+", &open_error);
    if (to_file_) {
      file_.DisableBuffering();
      talk_base::AddLogStream(&file_, talk_base::LS_INFO);
      return;
    }
    // The client can work without its log, but whoever looks for it must learn why it is not there.
    LOG_E(LS_ERROR, ERRNO, open_error) << "cannot write the log file " << path.FullPath()
                                       << "; logging to standard error only (make its folder writable)";
  }
  ClientLog(const ClientLog&) = delete;
  ClientLog& operator=(const ClientLog&) = delete;

  // Also lets the UI thread go: nothing logs from it afterwards.
  void Close() {
    if (to_file_) talk_base::RemoveLogStream(&file_);
    file_.Close();
    talk_base::CurrentThreadRegistry::SetCurrentThread(nullptr);
  }

 private:
  talk_base::StdioFileStream file_;
  bool to_file_ = false;
};

void RegisterCapturePlugin(const talk_base::PathName& program) {
  platform::KeyValueStore registry(platform::KeyValueStore::DefaultFolder());
  EnsureCapturePlugin(&registry, program.Folder());
}

// Every mutex and window socket lives in the runtime folder: without it nothing can run.
// A client that was killed left its window sockets there; nobody else removes them.
bool PrepareRuntimeFolder() {
  if (const auto runtime = platform::RuntimeDir(); !runtime.ok()) {
    LOG(LS_ERROR) << "the client cannot start: " << runtime.status().message()
                  << "; set ORVANE_RUNTIME_DIR to a folder of your own";
    return false;
  }
  platform::SweepDeadWindowEntries();
  return true;
}

// True when the updater has the installation (running already, or started now for a
// newer version): this client ends, having said why.
bool UpdaterTakesOver(OrvaneVersion& version, const std::string& command_line) {
  if (!version.IsUpdaterIdle()) return true;
  if (SameWord(command_line, "-AdminAuto")) return false;
  const std::string current = version.CurrentVersion();
  LOG(LS_INFO) << "Current client version : " << current;
  const std::string latest = version.LatestVersion();
  LOG(LS_VERBOSE) << "Latest version : " << latest;
  if (current.empty() || latest.empty()) return false;
  const int result = OrvaneVersion::CompareVersion(current, latest);
  LOG(LS_VERBOSE) << "Compare version result : " << result;
  return result < 0 && version.RunUpdater(latest, current);
}

// The host, the main object with every part of the client plugged in, and the message
// loop until the client ends; then the shutdown in the reverse order.
int RunClient(const std::string& command_line, const talk_base::PathName& program) {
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
  const int exit_code = app.Run();
  // Ended from outside (a signal, another program closing it) or by scripts that did
  // not log out: the servers see the user leave, not drop.
  if (MainDll* main = MainDll::GetInstance()) main->LogOutAtExit();
  OvTray::Shutdown();
  MainDll::DestroyInstance();
  return exit_code;
}

// The client runs only in a free instance slot, held in slot until the caller releases it.
int RunInFreeSlot(const std::string& command_line, const talk_base::PathName& program,
                  std::optional<platform::NamedMutex>& slot) {
  RenameShortcuts(PlatformShortcutFolders());
  if (g_end_asked) {
    LOG(LS_INFO) << "ended by a signal before the client started";
    return 0;
  }
  slot = ClaimInstanceSlot();
  if (!slot) {
    LOG(LS_WARNING) << "all " << kInstanceSlots << " instance slots are held by running clients; "
                    << "end one of them and start again";
    return 0;
  }
  return RunClient(command_line, program);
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
  RegisterCapturePlugin(program);

  // This thread becomes the UI thread, wrapped without being started: the window loop of
  // the host serves its queue through the thread's own hidden window.
  talk_base::Win32Thread ui_thread;
  ui_thread.WrapCurrentThread();
  uiengine::StampProgramLog();
  ClientLog log(program);
  if (relaunch != Relaunch::None) LOG(LS_WARNING) << "administrator rights asked for; none are needed here";

  int exit_code = 1;  // a client that cannot run at all
  std::optional<platform::NamedMutex> slot;
  if (PrepareRuntimeFolder()) {
    // Kept through the run: a version request that outlived its wait still reports to it.
    OrvaneVersion version(BuildConfig::instance());
    exit_code = UpdaterTakesOver(version, command_line) ? 0 : RunInFreeSlot(command_line, program, slot);
  }
  log.Close();
  if (slot) (void)slot->Release();  // after the log closed, as the last step
  return exit_code;
}
