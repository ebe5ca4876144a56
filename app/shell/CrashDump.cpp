// The crash handler. Everything the handler itself does is async-signal-safe: it formats
// into static buffers, reads the clock with time() and converts it with the offset taken
// at installation, writes with write(), takes the backtrace from a library loaded
// beforehand and starts the report program with _Fork and execve.
#include "app/shell/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

extern char** environ;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// A fixed buffer for building texts without the heap.
struct Text {
  char data[kCrashPathChars * 2] = {};
  std::size_t size = 0;
  void Add(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && size + 1 < sizeof(data); ++i) data[size++] = s[i];
    data[size] = '\0';
  }
  void Add(const char* s) { Add(s, std::strlen(s)); }
  void AddNumber(std::uint64_t value, int min_digits = 1, int base = 10) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % static_cast<unsigned>(base)];
      value /= static_cast<unsigned>(base);
    } while (value != 0 && n < 24);
    while (n < min_digits && n < 24) digits[n++] = '0';
    while (n > 0) Add(&digits[--n], 1);
  }
};

// What the handler needs, prepared while the program is still sane.
struct Setup {
  char caption[kCrashPathChars] = {};
  char folder[kCrashPathChars] = {};  // ends with '/', or is empty when it does not fit
  char reporter[kCrashPathChars * 2] = {};
  long utc_offset_s = 0;              // local time minus UTC when installed
};
Setup g_setup;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_crashing{false};
Text g_dump_path;
alignas(16) char g_alt_stack[64 * 1024];

// Civil date of a day count since 1970-01-01 (proleptic Gregorian), pure arithmetic.
void CivilFromDays(std::int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

std::tm LocalTimeAtCrash() {
  const std::int64_t t = static_cast<std::int64_t>(time(nullptr)) + g_setup.utc_offset_s;
  std::int64_t days = t / 86400, secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::tm tm{};
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  return tm;
}

// Fills out with the dump path; false when the folder leaves no room for a name.
bool BuildDumpPath(const char* caption, const char* folder, const std::tm& local, Text* out) {
  out->size = 0;
  out->data[0] = '\0';
  const std::size_t folder_len = std::strlen(folder);
  if (folder_len == 0 || folder_len >= kCrashPathChars - 1) return false;
  Text name;
  name.Add(caption, strnlen(caption, kCrashPathChars - 1));
  name.Add("_");
  name.AddNumber(static_cast<std::uint64_t>(local.tm_year + 1900), 4);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_mon + 1), 2);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_mday), 2);
  name.Add("-");
  name.AddNumber(static_cast<std::uint64_t>(local.tm_hour), 2);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_min), 2);
  name.AddNumber(static_cast<std::uint64_t>(local.tm_sec), 2);
  for (std::size_t i = 0; i < name.size; ++i) {
    if (name.data[i] == '.') name.data[i] = '-';
    if (name.data[i] == ' ') name.data[i] = '_';
  }
  out->Add(folder, folder_len);
  out->Add(name.data, std::min(name.size, kCrashPathChars - 1 - folder_len));
  if (out->size < kCrashPathChars - 1) out->Add(".dmp", std::min<std::size_t>(4, kCrashPathChars - 1 - out->size));
  return true;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void StartReporter(const char* dump_path) {
  char* const argv[] = {g_setup.reporter, const_cast<char*>(dump_path), nullptr};
  const pid_t pid = _Fork();
  if (pid == 0) {
    execve(g_setup.reporter, argv, environ);
    _exit(127);  // a missing report program goes unnoticed, as it would anywhere
  }
}

void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  if (g_crashing.exchange(true)) {
    for (;;) pause();  // another thread is writing the dump; it ends the process
  }
  const int saved_errno = errno;
  if (BuildDumpPath(g_setup.caption, g_setup.folder, LocalTimeAtCrash(), &g_dump_path)) {
    const int fd = open(g_dump_path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Text head;
      head.Add(g_setup.caption);
      head.Add(" crashed: signal ");
      head.AddNumber(static_cast<std::uint64_t>(signal_number));
      head.Add(", code ");
      head.AddNumber(static_cast<std::uint64_t>(static_cast<unsigned>(info != nullptr ? info->si_code : 0)));
      head.Add(", address 0x");
      head.AddNumber(reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr), 1, 16);
      head.Add(", process ");
      head.AddNumber(static_cast<std::uint64_t>(getpid()));
      head.Add("\nbacktrace:\n");
      WriteAll(fd, head.data, head.size);
      void* frames[kMaxFrames];
      const int count = backtrace(frames, kMaxFrames);
      backtrace_symbols_fd(frames, count, fd);
      const bool written = fsync(fd) == 0 || errno == EINVAL;
      close(fd);
      if (written) StartReporter(g_dump_path.data);
    }
  }
  // Die of the same signal once this handler returns (it is blocked until then).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  errno = saved_errno;
  raise(signal_number);
}

void CopyBounded(char (&to)[kCrashPathChars], const std::string& from) {
  const std::size_t n = std::min(from.size(), kCrashPathChars - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

void CrashDump::Install(const std::string& caption, bool /*show_errors*/, const std::string& folder) {
  CopyBounded(g_setup.caption, caption);
  std::string with_slash = folder;
  if (with_slash.empty() || with_slash.back() != '/') with_slash += '/';
  if (with_slash.size() < kCrashPathChars) CopyBounded(g_setup.folder, with_slash);
  else g_setup.folder[0] = '\0';
  const std::string reporter = with_slash + std::string(kCrashReporterName);
  std::memcpy(g_setup.reporter, reporter.data(), std::min(reporter.size(), sizeof(g_setup.reporter) - 1));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_setup.utc_offset_s = local.tm_gmtoff;
  if (g_installed.exchange(true)) return;

  void* warm_up[1];
  backtrace(warm_up, 1);  // loads the unwinder now: the first call may allocate
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof(g_alt_stack);
  sigaltstack(&alt, nullptr);  // a stack overflow on this thread still gets its dump
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
  for (int s : kFatalSignals) sigaction(s, &action, nullptr);
}

std::string CrashDump::DumpPath(std::string_view caption, std::string_view folder, const std::tm& local) {
  char caption_z[kCrashPathChars] = {};
  char folder_z[kCrashPathChars * 2] = {};
  std::memcpy(caption_z, caption.data(), std::min(caption.size(), kCrashPathChars - 1));
  std::memcpy(folder_z, folder.data(), std::min(folder.size(), sizeof(folder_z) - 1));
  Text path;
  if (!BuildDumpPath(caption_z, folder_z, local, &path)) return std::string();
  return std::string(path.data, path.size);
}
