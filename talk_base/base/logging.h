// The process-wide logging facility: LOG(LS_INFO) << "text"; builds one line and, when
// the statement ends, writes it to standard error (from the debug threshold up) and to
// every registered output (a byte stream, usually) whose own minimum it meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace talk_base {

enum LogSeverity : int {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  LS_NONE = 5,  // a threshold only: nothing reaches it
};

enum LogErrorContext : int { ERRCTX_NONE = 0, ERRCTX_ERRNO = 1, ERRCTX_SYSTEM = 2 };

// Kept by a caller that dumps one data flow in several calls: unprintable bytes carried
// over from the last call, per direction.
struct LogBufferState {
  std::size_t unprintable_count[2] = {0, 0};  // [input, output]
};

class LogRecord {
 public:
  LogRecord(const char* file, int line, LogSeverity severity, LogErrorContext context = ERRCTX_NONE,
            int error = 0, const char* module = nullptr);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  std::ostream& stream() { return text_; }
  void set_slow_threshold_ms(std::uint32_t ms) { slow_threshold_ms_ = ms; }

  static bool SeverityEnabled(LogSeverity severity);
  static const char* SeverityName(int severity);

 private:
  std::ostringstream text_;
  LogSeverity severity_;
  std::string error_text_;
  std::uint32_t slow_threshold_ms_ = 50;
};

// Lets the statement's stream expression stand in a conditional expression.
class DiscardLogStream {
 public:
  void operator&(std::ostream&) {}
};

void SetLogPrefixSeverity(int severity);
void SetLogDebugSeverity(int severity);
void SetLogThreadIds(bool on);
void SetLogTimestamps(bool on);
// An output besides standard error: write gets every line from the output's own minimum
// up, under the log lock, so it must not log. The output stays the caller's; remove it
// before it goes. A byte stream is registered through AddLogStream (stream/log_stream.h).
using LogLineWriter = void (*)(void* output, const std::string& line);
void AddLogOutput(void* output, LogLineWriter write, int min_severity);
void RemoveLogOutput(void* output);
int LogOverallMinimum();

// Tests: the millisecond clock the slow-log warning measures with (null: the real one).
void SetLogClockForTesting(std::uint32_t (*clock)());

// Dumps bytes into the log, one record per line, each led by the label and " << " for
// input or " >> " for output. Hex mode writes 24 bytes a line as text and hex; text mode
// logs printable lines and counts the unprintable ones (carried in state across calls).
// No data flushes the state's count. Any dump holding "Passwd" or "Email" shows
// "## omitted for privacy ##" in place of the line (text) or of the whole dump (hex).
void LogBuffer(LogSeverity severity, const char* label, bool input, const void* data, std::size_t length,
               bool hex_mode, LogBufferState* state);

}  // namespace talk_base

#define LOG_SEVERITY_PRECONDITION(sev) \
  !::talk_base::LogRecord::SeverityEnabled(sev) ? (void)0 : ::talk_base::DiscardLogStream() &

#define LOG(sev) \
  LOG_SEVERITY_PRECONDITION(::talk_base::sev) ::talk_base::LogRecord(__FILE__, __LINE__, ::talk_base::sev).stream()
#define LOG_V(sev) \
  LOG_SEVERITY_PRECONDITION(sev) ::talk_base::LogRecord(__FILE__, __LINE__, sev).stream()
// With an error context: ERRCTX_ERRNO (errno value) or ERRCTX_SYSTEM (Windows number).
#define LOG_E(sev, ctx, err)                                                                    \
  LOG_SEVERITY_PRECONDITION(::talk_base::sev)                                                   \
  ::talk_base::LogRecord(__FILE__, __LINE__, ::talk_base::sev, ::talk_base::ERRCTX_##ctx, (err)) \
      .stream()
#define LOG_ERRNO(sev) LOG_E(sev, ERRNO, errno)
