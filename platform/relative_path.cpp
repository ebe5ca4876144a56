/*
 * Checks relative paths from outside and joins them below a base folder: CheckRelativePath
 * normalises and rejects the text alone, and PathBeneath then walks the result on disk part by
 * part, stopping at the first missing part.
 */
#include "platform/relative_path.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "platform/error_numbers.h"

namespace platform {

namespace {

Status Refused(std::string_view raw, const char* why) {
  return Status::Error(kErrorInvalidName, "refused path \"" + std::string(raw) + "\": " + why);
}

}  // namespace

Result<std::string> CheckRelativePath(std::string_view raw) {
  if (raw.empty()) return Refused(raw, "empty");
  std::string path(raw);
  // Backslashes become '/' first, so "..\a" and "\a" meet the same checks as "../a" and "/a".
  for (char& c : path) {
    if (c == '\\') c = '/';
    if (c == '\0') return Refused(raw, "NUL byte");
  }
  if (path.front() == '/') return Refused(raw, "absolute");
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
    return Refused(raw, "drive letter");
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t start = 0;
  // Trailing slashes are already gone, so "a/b/" passes as "a/b", while a doubled slash, as in
  // "a//b", leaves an empty part and is refused.
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return Refused(raw, "empty, \".\" or \"..\" part");
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

Result<std::string> PathBeneath(const std::string& base, std::string_view raw) {
  Result<std::string> checked = CheckRelativePath(raw);
  if (!checked.ok()) return checked.move_as_status();
  std::string full = base;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const std::string& rel = checked.value();
  std::size_t start = 0;
  while (start <= rel.size()) {
    const std::size_t slash = rel.find('/', start);
    const std::size_t end = slash == std::string::npos ? rel.size() : slash;
    full += '/';
    full.append(rel, start, end - start);
    struct stat st {};
    // lstat sees a link itself instead of following it; each prefix is checked in turn, from the
    // top down.
    if (::lstat(full.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return Refused(raw, "symbolic link on the way");
    } else {
      const int saved = errno;
      if (saved != ENOENT && saved != ENOTDIR) return Status::Error(SystemErrorFromErrno(saved), "look at " + full);
      // ENOTDIR means an earlier part is a plain file; in either case the rest is appended without
      // further checks.
      full.append(rel, end, std::string::npos);  // nothing below a missing part exists
      return full;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return full;
}

}  // namespace platform
