/*
 * Works out the user's folders from environment variables, the password database and the
 * user-dirs.dirs file in the config home, reading them afresh on each call. DocumentsFolder and
 * DesktopFolder go through UserDirOr, which tries user-dirs.dirs first and then falls back to a
 * folder under HomeFolder.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {
namespace {

std::string AsFolder(std::string path) {
  // Empty text stays empty, so "not found" survives. "/tmp" becomes "/tmp/", and "/tmp/" stays as
  // it is.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::string();  // relative values are ignored, as XDG says
  return value;
}

// Reads XDG_<key>_DIR="$HOME/..." from user-dirs.dirs; empty when it is not there.
std::string UserDir(const std::string& key) {
  const std::string config = ConfigHomeFolder();
  if (config.empty()) return std::string();
  std::ifstream in(config + "user-dirs.dirs");
  const std::string prefix = "XDG_" + key + "_DIR=\"";
  std::string line;
  while (std::getline(in, line)) {
    // Besides the prefix, the line needs at least one more character, the closing quote. A missing
    // file reads as no lines, and the first usable line wins.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1) continue;
    std::string value = line.substr(prefix.size());
    const std::size_t quote = value.rfind('"');
    if (quote == std::string::npos) continue;
    value.resize(quote);
    // With home "/home/u/", "$HOME/Documents" gives "/home/u/Documents"; the slash after $HOME is
    // dropped because HomeFolder already ends in one. With no home it becomes "Documents", which
    // the next check rejects.
    if (value.compare(0, 5, "$HOME") == 0) value = HomeFolder() + value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
    if (value.empty() || value[0] != '/') continue;
    return AsFolder(value);
  }
  return std::string();
}

std::string UserDirOr(const std::string& key, const char* fallback) {
  std::string dir = UserDir(key);
  if (!dir.empty()) return dir;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + fallback;
}

}  // namespace

std::uint32_t CurrentUserId() { return ::getuid(); }

std::string TemporaryFolder() {
  const std::string tmp = AbsoluteEnv("TMPDIR");
  return AsFolder(tmp.empty() ? "/tmp" : tmp);
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (home.empty()) {
    // Any failure of the lookup leaves home empty, and the result is then empty text.
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
      home = found->pw_dir;
    }
  }
  return AsFolder(home);
}

std::string ConfigHomeFolder() {
  const std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (!config.empty()) return AsFolder(config);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + ".config/";
}

std::string SharedDataFolder() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs == nullptr ? std::string() : dirs;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    // "rel::/usr/share:" yields "/usr/share/": empty and relative entries are skipped, and a
    // trailing colon ends the loop.
    if (!entry.empty() && entry[0] == '/') return AsFolder(entry);
    start = end + 1;
  }
  return "/usr/local/share/";
}

std::string DocumentsFolder() { return UserDirOr("DOCUMENTS", "Documents/"); }
std::string DesktopFolder() { return UserDirOr("DESKTOP", "Desktop/"); }

}  // namespace platform
