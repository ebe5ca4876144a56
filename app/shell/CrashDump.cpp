// The crash handler's rules: where the dump goes, what it is called and which program
// reports it. The signal handling itself is the platform's; the naming below runs inside
// the handler, so it only formats into fixed buffers.
#include "app/shell/CrashDump.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/crash_handler.h"

namespace {

static_assert(kCrashPathChars * 2 <= platform::SignalSafeText::kCapacity);

// The naming's inputs, set before the handler is installed.
char g_caption[kCrashPathChars] = {};
char g_folder[kCrashPathChars] = {};  // ends with '/', or is empty when it does not fit

// Fills out with the dump path; false when the folder leaves no room for a name.
bool BuildDumpPath(const char* caption, const char* folder, const std::tm& local, platform::SignalSafeText* out) {
  out->Clear();
  const std::size_t folder_len = std::strlen(folder);
  if (folder_len == 0 || folder_len >= kCrashPathChars - 1) return false;
  platform::SignalSafeText name;
  name.Add(caption, strnlen(caption, kCrashPathChars - 1));
  name.Add("_");
  name.AddNumber(static_cast<std::uint64_t>(local.tm_year + 1900), 4);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_mon + 1), 2);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_mday), 2);
  name.Add("-");
  name.AddNumber(static_cast<std::uint64_t>(local.tm_hour), 2);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_min), 2);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_sec), 2);
  char* chars = name.mutable_data();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (chars[i] == '.') chars[i] = '-';
    if (chars[i] == ' ') chars[i] = '_';
  }
  out->Add(folder, folder_len);
  out->Add(name.data(), std::min(name.size(), kCrashPathChars - 1 - folder_len));
  if (out->size() < kCrashPathChars - 1) out->Add(".dmp", std::min<std::size_t>(4, kCrashPathChars - 1 - out->size()));
  return true;
}

bool NameDump(const std::tm& local, platform::SignalSafeText* path) {
  return BuildDumpPath(g_caption, g_folder, local, path);
}

void CopyBounded(char (&to)[kCrashPathChars], const std::string& from) {
  const std::size_t n = std::min(from.size(), kCrashPathChars - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

void CrashDump::Install(const std::string& caption, bool /*show_errors*/, const std::string& folder) {
  CopyBounded(g_caption, caption);
  std::string with_slash = folder;
  if (with_slash.empty() || with_slash.back() != '/') with_slash += '/';
  if (with_slash.size() < kCrashPathChars) CopyBounded(g_folder, with_slash);
  else g_folder[0] = '\0';
  platform::CrashHandlerSetup setup;
  setup.title = g_caption;
  setup.namer = NameDump;
  setup.reporter = with_slash + std::string(kCrashReporterName);
  platform::InstallCrashHandler(setup);
}

std::string CrashDump::DumpPath(std::string_view caption, std::string_view folder, const std::tm& local) {
  char caption_z[kCrashPathChars] = {};
  char folder_z[kCrashPathChars * 2] = {};
  std::memcpy(caption_z, caption.data(), std::min(caption.size(), kCrashPathChars - 1));
  std::memcpy(folder_z, folder.data(), std::min(folder.size(), sizeof(folder_z) - 1));
  platform::SignalSafeText path;
  if (!BuildDumpPath(caption_z, folder_z, local, &path)) return std::string();
  return std::string(path.data(), path.size());
}
