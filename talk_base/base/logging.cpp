/*
 * Builds each log statement's line in a LogRecord and hands it out when the record dies. The
 * constructor writes an optional timestamp, thread id and severity prefix, and turns an error code
 * into text. The destructor appends that text and writes the line to standard error from the debug
 * threshold up. It then writes the line to each registered output under the log lock, and warns
 * when those writes were slow. The settings live in atomics. g_min_severity holds the least of the
 * debug threshold and every output's minimum, recomputed under the lock after each change, so
 * SeverityEnabled can skip a statement without locking.
 */
#include "talk_base/base/logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "talk_base/base/CriticalLock.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/system_error_text.h"

namespace talk_base {
namespace {

struct OutputEntry {
  void* output;
  LogLineWriter write;
  int min_severity;
};

// Plain words read without the lock, as every statement tests them first.
std::atomic<int> g_min_severity{LS_NONE};
// Starts at LS_NONE like g_min_severity, so no statement is built until a debug threshold is set
// or an output is added.
std::atomic<int> g_debug_severity{LS_NONE};
std::atomic<int> g_prefix_severity{LS_WARNING};
std::atomic<bool> g_thread_ids{false};
std::atomic<bool> g_timestamps{false};
std::atomic<std::uint32_t (*)()> g_clock{nullptr};

std::uint32_t LogClock() {
  std::uint32_t (*clock)() = g_clock.load();
  return clock != nullptr ? clock() : ClockMilliseconds();
}

// Leaked on purpose: statements may run from other threads' exit paths after main.
CriticalLock& LogLock() {
  static CriticalLock* lock = new CriticalLock;
  return *lock;
}
std::vector<OutputEntry>& Outputs() {
  static auto* outputs = new std::vector<OutputEntry>;
  return *outputs;
}

// Runs under the log lock. Example: a debug threshold of LS_NONE (5) and outputs at 2 and 4 give
// 2, so LS_VERBOSE statements stop at the macro.
void UpdateMinimum() {
  int least = g_debug_severity.load();
  for (const OutputEntry& e : Outputs()) least = std::min(least, e.min_severity);
  g_min_severity.store(least);
}

const char* BaseName(const char* file) {
  const char* slash = std::strrchr(file, '/');
  const char* back = std::strrchr(file, '\\');
  const char* last = std::max(slash, back);  // both null, or the later one
  return last != nullptr ? last + 1 : file;
}

}  // namespace

bool LogRecord::SeverityEnabled(LogSeverity severity) { return severity >= g_min_severity.load(std::memory_order_relaxed); }

const char* LogRecord::SeverityName(int severity) {
  switch (severity) {
    case LS_SENSITIVE: return "Sensitive";
    case LS_VERBOSE: return "Verbose";
    case LS_INFO: return "Info";
    case LS_WARNING: return "Warning";
    case LS_ERROR: return "Error";
    default: return "<unknown>";
  }
}

LogRecord::LogRecord(const char* file, int line, LogSeverity severity, LogErrorContext context, int error,
                     const char* /*module*/)
    : severity_(severity) {
  if (g_timestamps.load()) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[80];
    std::snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    text_ << stamp;
  }
  if (g_thread_ids.load()) {
    char id[32];
    std::snprintf(id, sizeof(id), "[%lx] ", static_cast<unsigned long>(::syscall(SYS_gettid)));
    text_ << id;
  }
  if (severity_ >= g_prefix_severity.load()) {
    text_ << SeverityName(severity_) << "(" << BaseName(file) << ":" << line << "): ";
  }
  if (context != ERRCTX_NONE) {
    char code[16];
    // Error 2 gives "[0x00000002]", followed by the errno or system text after a space when there
    // is any.
    std::snprintf(code, sizeof(code), "[0x%08x]", static_cast<unsigned>(error));
    error_text_ = code;
    if (context == ERRCTX_ERRNO) {
      char buf[256];
      error_text_ += " ";
      // The GNU strerror_r returns the text's address, which need not be buf, so its result is
      // appended rather than buf.
      error_text_ += ::strerror_r(error, buf, sizeof(buf));
    } else {
      std::string text = SystemErrorText(error);
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
      if (!text.empty()) error_text_ += " " + text;
    }
  }
}

LogRecord::~LogRecord() {
  if (!error_text_.empty()) text_ << " : " << error_text_;
  text_ << "\n";
  const std::string line = text_.str();
  if (severity_ >= g_debug_severity.load()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  // Only the output writes are timed, including the wait for the lock.
  const std::uint32_t start = LogClock();
  ScopedCriticalLock guard(LogLock());
  for (const OutputEntry& e : Outputs()) {
    if (e.min_severity <= severity_) e.write(e.output, line);
  }
  // Example: a start of 0xFFFFFFF0 and an end of 0x10 give 32 ms.
  const std::uint32_t delay = LogClock() - start;  // unsigned: right across the 32-bit wrap
  if (delay >= slow_threshold_ms_) {
    // Written while this record still holds the log lock; the top threshold keeps the warning from
    // warning about itself.
    LogRecord slow(__FILE__, __LINE__, LS_WARNING);
    slow.set_slow_threshold_ms(0xFFFFFFFFu);
    slow.stream() << "Slow log: took " << delay << "ms to write " << line.size() << " bytes.";
  }
}

void SetLogClockForTesting(std::uint32_t (*clock)()) { g_clock.store(clock); }

void SetLogPrefixSeverity(int severity) { g_prefix_severity.store(severity); }
void SetLogThreadIds(bool on) { g_thread_ids.store(on); }
void SetLogTimestamps(bool on) { g_timestamps.store(on); }

void SetLogDebugSeverity(int severity) {
  ScopedCriticalLock guard(LogLock());
  g_debug_severity.store(severity);
  UpdateMinimum();
}

void AddLogOutput(void* output, LogLineWriter write, int min_severity) {
  ScopedCriticalLock guard(LogLock());
  Outputs().push_back({output, write, min_severity});
  UpdateMinimum();
}

// Only the first entry with this output is removed; the minimum is recomputed even when none
// matched.
void RemoveLogOutput(void* output) {
  ScopedCriticalLock guard(LogLock());
  auto& outputs = Outputs();
  auto it = std::find_if(outputs.begin(), outputs.end(), [&](const OutputEntry& e) { return e.output == output; });
  if (it != outputs.end()) outputs.erase(it);
  UpdateMinimum();
}

int LogOverallMinimum() { return g_min_severity.load(); }

}  // namespace talk_base
