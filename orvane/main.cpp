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
// the normal shutdown. A second one ends it at once, for a shutdown that hangs. Blocked
// here; the watcher thread starts while the version request is out (Start::Meanwhile).
std::unique_ptr<platform::TerminationSignals> WatchTerminationSignals(platform::MessageThreadId ui_thread) {
  auto watched = platform::TerminationSignals::Block([ui_thread](int signal_number) {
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

// The client made ready to run in its instance slot: the crash handler, the host, the main
// object with every part plugged in, and the scripts' classes registered. Made while the
// version request is out, since no answer changes how; an updater that takes over finds
// it dropped unrun.
class ReadyClient {
 public:
  ReadyClient(const std::string& command_line, const talk_base::PathName& program, const ClientTimings& waits) {
    CrashDump::Install("Orvane", true, program.Folder());
    app_.emplace(command_line, 0, ClientRegistrations());
    SetTrayWindowSource([this] { return app_->main_window(); });  // the tray's icon belongs to the hidden window
    // The main object is made here, right after the host, and deleted before it.
    MainDll::CreateInstance();
    ClientOptions options;
    options.timings = waits;
    WireClientParts(options);
    MainDll::GetInstance()->SetClientOptions(std::move(options));
    XSettings::instance().SetCurrentUserSource([] { return GetCurrentUserId(); });
    app_->RegisterLua();
  }
  ReadyClient(const ReadyClient&) = delete;
  ReadyClient& operator=(const ReadyClient&) = delete;
  ~ReadyClient() {
    OvTray::Shutdown();
    MainDll::DestroyInstance();
  }

  // The package, the window and the message loop until the client ends.
  int Run() {
    const int exit_code = app_->Run();
    // Ended from outside (a signal, another program closing it) or by scripts that did
    // not log out: the servers see the user leave, not drop.
    if (MainDll* main = MainDll::GetInstance()) main->LogOutAtExit();
    return exit_code;
  }

 private:
  std::optional<OrvaneApp> app_;
};

// A start's steps that need no answer from the update server, taken while its request is
// out: the signal watcher's thread, the capture plug-in, and, unless the updater has the
// installation, the client made ready in a free instance slot. Without a free slot no
// client is made.
struct Start {
  platform::TerminationSignals* signals;
  const std::string& command_line;
  const talk_base::PathName& program;
  const ClientTimings& waits;
  std::optional<platform::NamedMutex> slot;
  std::optional<ReadyClient> client;

  void Meanwhile(bool make_client) {
    if (signals != nullptr && !signals->StartWatching()) {
      LOG(LS_WARNING) << "cannot start the signal watcher; SIGINT and SIGTERM end the client at once";
    }
    RegisterCapturePlugin(program);
    if (!make_client) return;
    slot = ClaimInstanceSlot();
    if (slot) client.emplace(command_line, program, waits);
  }
};

// True when the updater has the installation (running already, or started now for a
// newer version): this client ends, having said why. The rest of the start is taken
// while the version request is out.
bool UpdaterTakesOver(OrvaneVersion& version, Start& start) {
  if (!version.IsUpdaterIdle()) {
    start.Meanwhile(false);
    return true;
  }
  if (SameWord(start.command_line, "-AdminAuto")) {
    start.Meanwhile(true);
    return false;
  }
  const std::string current = version.CurrentVersion();
  LOG(LS_INFO) << "Current client version : " << current;
  version.set_timeout_ms(start.waits.version_check_ms);
  version.AskLatestVersion();
  start.Meanwhile(true);
  const std::string latest = version.AwaitLatestVersion();
  LOG(LS_VERBOSE) << "Latest version : " << latest;
  if (current.empty() || latest.empty()) return false;
  const int result = OrvaneVersion::CompareVersion(current, latest);
  LOG(LS_VERBOSE) << "Compare version result : " << result;
  return result < 0 && version.RunUpdater(latest, current);
}

// The client runs only in a free instance slot.
int RunInFreeSlot(Start& start) {
  RenameShortcuts(PlatformShortcutFolders());
  if (g_end_asked) {
    LOG(LS_INFO) << "ended by a signal before the client started";
    return 0;
  }
  if (!start.client) {
    LOG(LS_WARNING) << "all " << kInstanceSlots << " instance slots are held by running clients; "
                    << "end one of them and start again";
    return 0;
  }
  return start.client->Run();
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

  // This thread becomes the UI thread, wrapped without being started: the window loop of
  // the host serves its queue through the thread's own hidden window.
  talk_base::Win32Thread ui_thread;
  ui_thread.WrapCurrentThread();
  uiengine::StampProgramLog();
  ClientLog log(program);
  if (relaunch != Relaunch::None) LOG(LS_WARNING) << "administrator rights asked for; none are needed here";

  int exit_code = 1;  // a client that cannot run at all
  const ClientTimings waits = WaitsFromEnvironment();
  Start start{signals.get(), command_line, program, waits, {}, {}};
  if (PrepareRuntimeFolder()) {
    // Kept through the run: a version request that outlived its wait still reports to it.
    OrvaneVersion version(BuildConfig::instance());
    exit_code = UpdaterTakesOver(version, start) ? 0 : RunInFreeSlot(start);
    start.client.reset();
  } else {
    start.Meanwhile(false);
  }
  log.Close();
  if (start.slot) (void)start.slot->Release();  // after the log closed, as the last step
  return exit_code;
}
