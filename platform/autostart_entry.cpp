/*
 * Manages XDG autostart .desktop files in one folder, one file per entry name, each holding an
 * Exec line with the program's quoted path. Set validates the name and path, creates the folder
 * chain and replaces the file whole. Get reads the first Exec line and undoes both layers of
 * quoting that ExecValue applies, and Remove unlinks the file. Every method refuses a name that
 * PlainName rejects, so the entry path cannot leave the folder.
 */
#include "platform/autostart_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/error_numbers.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/replace_file.h"

namespace platform {
namespace {

Status ErrnoStatus(const std::string& what) {
  // errno is saved first because building the message could change it.
  const int saved = errno;
  return Status::Error(SystemErrorFromErrno(saved), what + ": " + std::to_string(saved));
}

bool PlainName(std::string_view name) {
  // Rejecting empty names, a leading dot (which covers "." and ".."), slashes and control
  // characters keeps EntryPath a single file directly inside the folder.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Exec takes its arguments quoted, with '"', '`', '$' and '\' escaped inside the quotes;
// the desktop file's own string escaping then doubles every '\' once more.
std::string ExecValue(std::string_view path) {
  // Example: the path a"b becomes "a\"b" after quoting, then "a\\"b" once each backslash is
  // doubled.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

// The reverse of ExecValue; false for anything but one quoted argument.
bool PathFromExec(const std::string& value, std::string* path) {
  std::string quoted;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      quoted.push_back(n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n);
    } else {
      quoted.push_back(value[i]);
    }
  }
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  path->clear();
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    // Inside the quotes, a backslash passes on the next character unless that character is the
    // closing quote, and a bare quote means more than one argument; "a\"b" gives a"b.
    if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
    else if (quoted[i] == '"') return false;
    path->push_back(quoted[i]);
  }
  return true;
}

Status MakeFolders(const std::string& folder) {
  // Each prefix that ends before a slash is created in turn, then the whole path; the search
  // starts at 1 so a leading '/' yields no empty prefix. EEXIST is ignored, so folders that
  // already exist keep their own mode.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return ErrnoStatus("create folder " + part);
    }
    if (slash == std::string::npos) return Status::OK();
  }
}

}  // namespace

// The trailing slash is dropped so that EntryPath's "/" is never doubled.
AutostartEntries::AutostartEntries(std::string folder) : folder_(WithoutTrailingSlash(std::move(folder))) {}

std::string AutostartEntries::DefaultFolder() { return ConfigHomeFolder() + "autostart"; }

std::string AutostartEntries::EntryPath(std::string_view name) const {
  return folder_ + "/" + std::string(name) + ".desktop";
}

Status AutostartEntries::Set(std::string_view name, std::string_view program_path) {
  if (!PlainName(name)) return Status::Error(kErrorInvalidName, "autostart: bad entry name");
  // Control characters are refused because the Exec value must stay on one line, and a newline
  // would end it.
  for (char c : program_path) {
    if (static_cast<unsigned char>(c) < 0x20) return Status::Error(kErrorInvalidName, "autostart: bad program path");
  }
  Status made = MakeFolders(folder_);
  if (!made.ok()) return made;
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                           "\nExec=" + ExecValue(program_path) + "\nX-GNOME-Autostart-enabled=true\n";
  return ReplaceFileContents(EntryPath(name), text, 0644);
}

Result<std::string> AutostartEntries::Get(std::string_view name) const {
  if (!PlainName(name)) return Status::Error(kErrorInvalidName, "autostart: bad entry name");
  std::ifstream in(EntryPath(name), std::ios::binary);
  if (!in) return Status::Error(kErrorFileNotFound, "autostart entry not found");
  std::string line;
  while (std::getline(in, line)) {
    // Only the first Exec line counts; if it does not parse, the break leads to kErrorInvalidName
    // instead of searching further.
    if (line.rfind("Exec=", 0) != 0) continue;
    std::string path;
    if (PathFromExec(line.substr(5), &path)) return path;
    break;
  }
  return Status::Error(kErrorInvalidName, "autostart entry without a program");
}

Status AutostartEntries::Remove(std::string_view name) {
  if (!PlainName(name)) return Status::Error(kErrorInvalidName, "autostart: bad entry name");
  if (::unlink(EntryPath(name).c_str()) != 0) {
    // ENOENT maps to kErrorFileNotFound so callers can tell an absent entry from other failures.
    if (errno == ENOENT) return Status::Error(kErrorFileNotFound, "autostart entry not found");
    return ErrnoStatus("remove autostart entry");
  }
  return Status::OK();
}

}  // namespace platform
