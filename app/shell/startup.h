// The start-up decisions of the client program that stand apart from its objects: the
// elevation decision, the screen-capture plug-in check, the shortcuts' new names and the
// ten instance slots.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/named_mutex.h"

namespace platform {
class KeyValueStore;
}

// ---- Elevation

// The operating system's version, where the system has one to tell (Windows): major and
// minor number.
struct OsVersion {
  int major = 0;
  int minor = 0;
};

enum class Relaunch {
  None,       // go on in this process
  Admin,      // start again elevated with " -Admin"
  AdminAuto,  // start again elevated with "-AdminAuto"
};

// Only an empty command line or "-auto" (any case) asks the question. Without a version
// (as when it cannot be read, and always on Linux, where nothing needs administrator
// rights) no relaunch; Vista and later always; Windows XP (5.1) for a limited user only.
Relaunch ElevationDecision(std::string_view command_line, std::optional<OsVersion> os, bool limited_user);
// The parameters a relaunch passes: " -Admin" (with its leading blank) or "-AdminAuto".
std::string RelaunchParameters(Relaunch relaunch);
// The operating system's version as the elevation decision reads it; none on Linux.
std::optional<OsVersion> CurrentOsVersion();
// The program's arguments after its name as one command line, joined by single blanks.
std::string CommandLineOf(int argc, char** argv);
// Case-insensitive (ASCII) equality of command-line words.
bool SameWord(std::string_view a, std::string_view b);

// ---- Screen-capture plug-in

inline constexpr std::string_view kCapturePluginKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\\xE6\x88\xAA\xE5\xB1\x8F\xE6\x8F\x92\xE4\xBB\xB6";
inline constexpr std::string_view kCaptureInstallerName = "CaptureSetup";

// True when the plug-in's uninstall entry is in the registry store or its installer (in
// the program folder, started with "/S") was started; false, with an Error line, when
// the installer could not be started.
bool EnsureCapturePlugin(platform::KeyValueStore* registry, const std::string& program_folder);

// ---- Shortcuts

// The folders the shortcuts may lie in, each ending with '/', empty when there is none.
struct ShortcutFolders {
  std::string common_desktop;   // every user's desktop
  std::string app_data;         // the user's application data
  std::string common_programs;  // every user's program menu
};
// Their places on Linux: no desktop is shared by every user; the user's configuration
// folder; the shared data folder's "applications".
ShortcutFolders PlatformShortcutFolders();
// Gives the program's shortcuts the product's name; what cannot be moved (or whose new
// name is taken) stays as it is. Returns 0.
int RenameShortcuts(const ShortcutFolders& folders);

// ---- Instance slots

inline constexpr int kInstanceSlots = 10;

// The first of "orvane0" to "orvane9" that this process could create anew, owned; none
// when all ten are held by running clients. A slot whose owner ended is free again.
std::optional<platform::NamedMutex> ClaimInstanceSlot(int* slot = nullptr);
std::string InstanceSlotName(int slot);
