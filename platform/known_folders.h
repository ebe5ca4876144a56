// The user's well-known folders, from the XDG base and user directories. Every result is
// an absolute path ending in '/', or empty text when it cannot be found out.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::uint32_t CurrentUserId();
// $TMPDIR when it is an absolute path, else /tmp/.
std::string TemporaryFolder();
// The user's home: $HOME when absolute, else the password database.
std::string HomeFolder();
// Per-user application data: $XDG_CONFIG_HOME, else ~/.config/.
std::string ConfigHomeFolder();
// Application data shared by every user: the first absolute entry of $XDG_DATA_DIRS,
// else /usr/local/share/.
std::string SharedDataFolder();
// "Documents" and "Desktop" from user-dirs.dirs in the config home, else ~/Documents/
// and ~/Desktop/.
std::string DocumentsFolder();
std::string DesktopFolder();

}  // namespace platform
