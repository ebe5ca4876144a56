// Everything the handler itself does is async-signal-safe: it formats into static
// buffers, reads the clock with time() and converts it with the offset taken at
// installation, writes with write(), walks the stack with the unwinder linked into the
// program (no library is loaded for it) and starts the program with _Fork and execve.
#include "platform/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// What the handler needs, prepared while the program is still sane.
struct Setup {
  char title[SignalSafeText::kCapacity / 2] = {};
  char reporter[SignalSafeText::kCapacity] = {};  // empty: none
  CrashDumpNamer namer = nullptr;
  long utc_offset_s = 0;  // local time minus UTC when installed
};
Setup g_setup;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_crashing{false};
SignalSafeText g_dump_path;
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

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// glibc's backtrace() would load the shared unwinder on first use (not in a handler);
// the unwinder the program links (the C++ runtime's) is loaded with it and allocates nothing.
struct StackFrames {
  void* frames[kMaxFrames];
  int count = 0;
};

_Unwind_Reason_Code AddFrame(_Unwind_Context* context, void* arg) {
  auto* stack = static_cast<StackFrames*>(arg);
  if (stack->count >= kMaxFrames) return _URC_END_OF_STACK;
  const _Unwind_Ptr ip = _Unwind_GetIP(context);
  if (ip != 0) stack->frames[stack->count++] = reinterpret_cast<void*>(ip);
  return _URC_NO_REASON;
}

void WriteDump(int fd, int signal_number, const siginfo_t* info) {
  SignalSafeText head;
  head.Add(g_setup.title);
  head.Add(" crashed: signal ");
  head.AddNumber(static_cast<std::uint64_t>(signal_number));
  head.Add(", code ");
  head.AddNumber(static_cast<std::uint64_t>(static_cast<unsigned>(info != nullptr ? info->si_code : 0)));
  head.Add(", address 0x");
  head.AddNumber(reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr), 1, 16);
  head.Add(", process ");
  head.AddNumber(static_cast<std::uint64_t>(getpid()));
  head.Add("\nbacktrace:\n");
  WriteAll(fd, head.data(), head.size());
  StackFrames stack;
  _Unwind_Backtrace(AddFrame, &stack);
  backtrace_symbols_fd(stack.frames, stack.count, fd);
}

void StartReporter(const char* dump_path) {
  if (g_setup.reporter[0] == '\0') return;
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
  const std::tm local = LocalTimeAtOffset(static_cast<std::int64_t>(time(nullptr)), g_setup.utc_offset_s);
  g_dump_path.Clear();
  if (g_setup.namer != nullptr && g_setup.namer(local, &g_dump_path) && g_dump_path.size() > 0) {
    const int fd = open(g_dump_path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteDump(fd, signal_number, info);
      const bool written = fsync(fd) == 0 || errno == EINVAL;
      close(fd);
      if (written) StartReporter(g_dump_path.data());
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

template <std::size_t N>
void CopyBounded(char (&to)[N], const std::string& from) {
  const std::size_t n = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

void SignalSafeText::Clear() {
  size_ = 0;
  data_[0] = '\0';
}

void SignalSafeText::Add(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n && size_ + 1 < kCapacity; ++i) data_[size_++] = s[i];
  data_[size_] = '\0';
}

void SignalSafeText::Add(const char* s) { Add(s, std::strlen(s)); }

void SignalSafeText::AddNumber(std::uint64_t value, int min_digits, int base) {
  const unsigned radix = static_cast<unsigned>(std::clamp(base, 2, 16));
  char digits[64];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % radix];
    value /= radix;
  } while (value != 0 && n < 64);
  while (n < min_digits && n < 64) digits[n++] = '0';
  while (n > 0) Add(&digits[--n], 1);
}

std::tm LocalTimeAtOffset(std::int64_t utc_s, long offset_s) {
  const std::int64_t t = utc_s + offset_s;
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

void InstallCrashHandler(const CrashHandlerSetup& setup) {
  CopyBounded(g_setup.title, setup.title);
  // A path that does not fit is no path: a cut one could name another program.
  if (setup.reporter.size() < sizeof(g_setup.reporter)) CopyBounded(g_setup.reporter, setup.reporter);
  else g_setup.reporter[0] = '\0';
  g_setup.namer = setup.namer;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_setup.utc_offset_s = local.tm_gmtoff;
  if (g_installed.exchange(true)) return;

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

}  // namespace platform
