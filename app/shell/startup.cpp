// The start-up decisions: elevation, the capture plug-in, the shortcuts, instance slots.
#include "app/shell/startup.h"

#include <thread>

#include "platform/KeyValueStore.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/RegistryKey.h"

namespace {

// The product's name, which the shortcuts take in place of the program's.
constexpr const char* kProductName = "\xE6\xAC\xA7\xE6\xA2\xB5\xE5\x8D\x8F\xE5\x90\x8C";
constexpr const char* kSiteWord = " \xE7\xBD\x91\xE7\xAB\x99";    // " 网站"
constexpr const char* kUninstallWord = "\xE5\x8D\xB8\xE8\xBD\xBD ";  // "卸载 "

// A link counts as there, even when what it points to is gone.
bool Exists(const std::string& path) { return platform::LinkInfo(path).ok(); }

}  // namespace

Relaunch ElevationDecision(std::string_view command_line, std::optional<OsVersion> os, bool limited_user) {
  if (!command_line.empty() && !SameWord(command_line, "-auto")) return Relaunch::None;
  if (!os) return Relaunch::None;
  const bool needed = os->major > 5 || (os->major == 5 && os->minor == 1 && limited_user);
  if (!needed) return Relaunch::None;
  return command_line.empty() ? Relaunch::Admin : Relaunch::AdminAuto;
}

std::string RelaunchParameters(Relaunch relaunch) {
  switch (relaunch) {
    case Relaunch::Admin: return " -Admin";
    case Relaunch::AdminAuto: return "-AdminAuto";
    case Relaunch::None: break;
  }
  return std::string();
}

std::optional<OsVersion> CurrentOsVersion() { return std::nullopt; }

std::string CommandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool EnsureCapturePlugin(platform::KeyValueStore* registry, const std::string& program_folder) {
  talk_base::RegistryKey key;
  if (key.Open(registry, kCapturePluginKey) == 0 && key.HasValue("UninstallString")) return true;
  key.Close();
  const std::string installer = program_folder + std::string(kCaptureInstallerName);
  // Most installs ship no installer: a spawn that can only fail would cost every start.
  if (auto info = platform::PathInfo(installer); !info.ok()) {
    LOG(LS_ERROR) << "cannot start the capture plug-in installer, error " << info.status().code();
    return false;
  }
  auto started = platform::Process::Start({installer, "/S"});
  if (!started.ok()) {
    LOG(LS_ERROR) << "cannot start the capture plug-in installer, error " << started.status().code();
    return false;
  }
  // Nobody waits for the installer; this thread reaps it so it leaves no zombie behind.
  std::thread([process = std::move(started.value())]() mutable { process.Wait(); }).detach();
  return true;
}

int RenameShortcuts(const ShortcutFolders& folders) {
  std::string candidates[6];
  candidates[0] = folders.common_desktop;
  if (!folders.app_data.empty()) {
    candidates[1] = folders.app_data + "Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar/";
    candidates[2] = folders.app_data + "Microsoft/Internet Explorer/Quick Launch/";
  }
  if (!folders.common_programs.empty() && Exists(folders.common_programs + "Orvane")) {
    for (int i = 3; i < 6; ++i) candidates[i] = folders.common_programs + "Orvane/";
  }
  for (int i = 0; i < 6; ++i) {
    if (candidates[i].empty()) continue;
    std::string old_name = "orvane.lnk", new_name = std::string(kProductName) + ".lnk";
    if (i == 4) {
      old_name = std::string("orvane") + kSiteWord + ".url";
      new_name = std::string(kProductName) + kSiteWord + ".url";
    } else if (i == 5) {
      old_name = std::string(kUninstallWord) + "orvane.lnk";
      new_name = std::string(kUninstallWord) + kProductName + ".lnk";
    }
    const std::string from = candidates[i] + old_name, to = candidates[i] + new_name;
    // A shortcut already under the new name is never replaced.
    if (Exists(from)) (void)platform::MoveNoReplace(from, to);
  }
  return 0;
}

std::string InstanceSlotName(int slot) { return "orvane" + std::to_string(slot); }

std::optional<platform::NamedMutex> ClaimInstanceSlot(int* slot) {
  for (int i = 0; i < kInstanceSlots; ++i) {
    auto mutex = platform::NamedMutex::Create(InstanceSlotName(i), true);
    if (!mutex.ok()) {
      LOG(LS_WARNING) << "instance slot " << i << ": " << mutex.status().message();
      continue;
    }
    // An abandoned slot belonged to a client that ended without letting go: it is free.
    if (mutex->open_result() != platform::MutexOpen::AlreadyExists) {
      if (slot != nullptr) *slot = i;
      return std::move(mutex.value());
    }
  }
  return std::nullopt;
}

ShortcutFolders PlatformShortcutFolders() {
  ShortcutFolders folders;
  folders.app_data = platform::ConfigHomeFolder();
  const std::string shared = platform::SharedDataFolder();
  if (!shared.empty()) folders.common_programs = shared + "applications/";
  return folders;
}
