// The client program: start-up checks, version check and updater hand-off, an instance
// slot, the crash handler, the application host and its message loop, and the shutdown
// in the reverse order. Every path ends with exit code 0.
#include <optional>
#include <string>
#include <vector>

#include "app/main_object/LuaMainDll.h"
#include "app/main_object/MainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/main_object/current_login.h"
#include "app/settings/LuaOvTray.h"
#include "app/settings/LuaSettings.h"
#include "app/shell/BuildConfig.h"
#include "app/shell/CrashDump.h"
#include "app/shell/LuaHelper.h"
#include "app/shell/OrvaneApp.h"
#include "app/shell/OrvaneVersion.h"
#include "app/shell/startup.h"
#include "app/store/LuaSqlite.h"
#include "platform/KeyValueStore.h"
#include "talk_base/CurrentThreadRegistry.h"
#include "talk_base/Filesystem.h"
#include "talk_base/PathName.h"
#include "talk_base/StdioFileStream.h"
#include "talk_base/Win32Thread.h"
#include "talk_base/logging.h"

namespace {

// A row whose registration is not built yet: the owner of that object puts its own
// Register function in the row's place.
void NotYetBuilt(LRT_Env*) {}

// The outside libraries loaded by name between the rows of the notice object and of the
// file manager class. Whatever the client uses of them is linked in here, so nothing is
// loaded by name and no library from the search path is ever run.
void LoadOutsideLibraries(LRT_Env*) {}

// The registration order: every object and class is in place before the package's
// scripts first run.
std::vector<LuaRegistration> Registrations() {
  return {
      {"RegisterMainDllObj", RegisterMainDllObj},
      {"RegisterTrayClass", RegisterTrayClass},
      {"RegisterTrayFactoryObj", RegisterTrayFactoryObj},
      {"RegisterSqliteObj", RegisterSqliteObj},
      {"RegisterLoginObj", RegisterLoginObj},
      {"RegisterXMLConfigClass", RegisterXMLConfigClass},
      {"RegisterXSettingsObj", RegisterXSettingsObj},
      {"RegisterHelperObj", RegisterHelperObj},
      {"RegisterNoticeObj", NotYetBuilt},
      {"Tarnbook, Brantel, Quillet", LoadOutsideLibraries},
      {"RegisterManagerClass", NotYetBuilt},
      {"RegisterRecverClass", NotYetBuilt},
      {"RegisterSenderClass", NotYetBuilt},
      {"RegisterFileObj", NotYetBuilt},
      {"RegisterJsonObj", NotYetBuilt},
      {"RegisterChatClass", NotYetBuilt},
      {"RegisterChatObj", NotYetBuilt},
      {"RegisterPictureObj", NotYetBuilt},
      {"RegisterHttpClientClass", NotYetBuilt},
      {"RegisterHttpClientFactoryObj", NotYetBuilt},
      {"RegisterRemoteAssistObj", NotYetBuilt},
      {"RegisterAudioObj", NotYetBuilt},
  };
}

}  // namespace

int main(int argc, char** argv) {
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

  talk_base::SetLogThreadIds(true);
  talk_base::SetLogTimestamps(true);
  talk_base::SetLogPrefixSeverity(talk_base::LS_VERBOSE);
  talk_base::SetLogDebugSeverity(talk_base::LS_VERBOSE);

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
  }
  if (relaunch != Relaunch::None) LOG(LS_WARNING) << "administrator rights asked for; none are needed here";

  // Every way out removes the log stream before closing it, then lets the thread go.
  const auto close_log = [&] {
    if (logging_to_file) talk_base::RemoveLogStream(&log_file);
    log_file.Close();
    talk_base::CurrentThreadRegistry::SetCurrentThread(nullptr);
    return 0;
  };

  OrvaneVersion version(BuildConfig::instance());
  if (!version.IsUpdaterIdle()) return close_log();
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
  std::optional<platform::NamedMutex> slot = ClaimInstanceSlot();
  if (slot) {
    CrashDump::Install("Orvane", true, program.Folder());
    OrvaneApp app(command_line, 0, Registrations());
    SetTrayWindowSource([&app] { return app.main_window(); });  // the tray's icon belongs to the hidden window
    // The main object is made here, right after the host, and deleted before it.
    MainDll::CreateInstance();
    XSettings::instance().SetCurrentUserSource([] { return GetCurrentUserId(); });
    exit_code = app.Run();
    OvTray::Shutdown();
    MainDll::DestroyInstance();
  }

  close_log();
  if (slot) (void)slot->Release();
  return exit_code;
}
