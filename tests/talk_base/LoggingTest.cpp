/*
 * Checks how a log line is built and written. The tests cover its prefix, thread id and time
 * stamp, and the error text added for each context. They also cover the overall minimum severity
 * across debug output and attached streams, and how writing copes with streams that block, trickle
 * or run slowly. LineOf sets the process-wide prefix, thread-id and time-stamp flags, logs one
 * record through a capture stream with a stopped clock, and puts the flags back before returning
 * the captured text. Stream subclasses override Write to take fewer bytes, stop, or advance a fake
 * clock. A last test covers the names of security status codes.
 */
#include "talk_base/base/logging.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>

#include "talk_base/proxy/security_status.h"
#include "talk_base/stream/log_stream.h"
#include "tests/support/LogCapture.h"

namespace talk_base {
namespace {

// The flags are process-wide; each test runs in a process of its own, and puts them back.
struct LogFlags {
  // These defaults match what LineOf restores: prefixes from LS_WARNING up, no thread ids and no
  // time stamps.
  int prefix = LS_WARNING;
  bool thread_ids = false;
  bool timestamps = false;
};

std::string LineOf(const LogFlags& flags, const char* file, int line, int severity, LogErrorContext context = ERRCTX_NONE,
                   int error = 0) {
  SetLogPrefixSeverity(flags.prefix);
  SetLogThreadIds(flags.thread_ids);
  SetLogTimestamps(flags.timestamps);
  // The capture's minimum is LS_SENSITIVE, so every severity used by the cases reaches it.
  test_support::LogCapture capture(LS_SENSITIVE);
  // A write held up on a loaded machine would add the slow-write warning to the line
  // compared; a clock that stands still keeps it out.
  SetLogClockForTesting([] { return std::uint32_t{0}; });
  {
    // The inner block ends the record before the clock is reset, so its line is written while the
    // clock still stands.
    LogRecord record(file, line, static_cast<LogSeverity>(severity), context, error);
    record.stream() << "message";
  }
  SetLogClockForTesting(nullptr);
  // The flags go back to the defaults LogFlags holds, so each call starts from them.
  SetLogPrefixSeverity(LS_WARNING);
  SetLogThreadIds(false);
  SetLogTimestamps(false);
  return capture.Text();
}

TEST(Logging, StreamMinimumDecidesWhatIsBuiltAndWritten) {
  test_support::LogCapture capture(LS_INFO);
  // The capture's minimum is LS_INFO, so the verbose line never reaches it.
  LOG(LS_VERBOSE) << "hidden";
  LOG(LS_INFO) << "shown";
  EXPECT_FALSE(capture.Contains("hidden"));
  EXPECT_TRUE(capture.Contains("shown\n"));
}

TEST(Logging, LineFormat) {
  char thread[32];
  // The expected thread id is the kernel thread id in lower-case hex, in brackets with a trailing
  // space.
  std::snprintf(thread, sizeof(thread), "[%lx] ", static_cast<unsigned long>(::syscall(SYS_gettid)));
  struct Case {
    const char* what;
    LogFlags flags;
    const char* file;
    int severity;
    LogErrorContext context;
    int error;
    std::string want;
  };
  // With the default prefix threshold of LS_WARNING, info lines get no prefix while warnings and
  // errors do. Only the part of the file name after the last slash or backslash is kept.
  const Case cases[] = {
      {"info under the prefix threshold", {}, "src/x.cc", LS_INFO, ERRCTX_NONE, 0, "message\n"},
      {"warning at the threshold", {}, "src/x.cc", LS_WARNING, ERRCTX_NONE, 0, "Warning(x.cc:12): message\n"},
      {"verbose without prefix at 3", {}, "x.cc", LS_VERBOSE, ERRCTX_NONE, 0, "message\n"},
      {"verbose with prefix at 1", {.prefix = 1}, "x.cc", LS_VERBOSE, ERRCTX_NONE, 0, "Verbose(x.cc:12): message\n"},
      {"sensitive", {.prefix = 0}, "x.cc", LS_SENSITIVE, ERRCTX_NONE, 0, "Sensitive(x.cc:12): message\n"},
      {"unknown severity", {}, "x.cc", 7, ERRCTX_NONE, 0, "<unknown>(x.cc:12): message\n"},
      {"backslash after slash", {}, "C:/src\\talk_base/y\\thread.cc", LS_ERROR, ERRCTX_NONE, 0,
       "Error(thread.cc:12): message\n"},
      {"slash after backslash", {}, "C:\\src\\a/b.cc", LS_ERROR, ERRCTX_NONE, 0, "Error(b.cc:12): message\n"},
      {"no separator", {}, "plain.cc", LS_ERROR, ERRCTX_NONE, 0, "Error(plain.cc:12): message\n"},
      {"system error with text", {}, "x.cc", LS_INFO, ERRCTX_SYSTEM, 0x2746,
       "message : [0x00002746] An existing connection was forcibly closed by the remote host.\n"},
      {"system error without text", {}, "x.cc", LS_INFO, ERRCTX_SYSTEM, 0x12345, "message : [0x00012345]\n"},
      {"errno", {}, "x.cc", LS_INFO, ERRCTX_ERRNO, ENOENT, "message : [0x00000002] No such file or directory\n"},
      {"thread id", {.thread_ids = true}, "x.cc", LS_INFO, ERRCTX_NONE, 0, std::string(thread) + "message\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LineOf(c.flags, c.file, 12, c.severity, c.context, c.error), c.want);
  }
}

TEST(Logging, TimeStampComesBeforeThreadIdAndPrefix) {
  const std::string line =
      LineOf({.prefix = LS_VERBOSE, .thread_ids = true, .timestamps = true}, "d/thread.cc", 532, LS_ERROR,
             ERRCTX_SYSTEM, 5);
  // The time stamp's digits vary, so the pattern fixes only its shape and the order: time stamp,
  // thread id, prefix, message, then error text.
  const std::regex shape(
      R"(\[\d{4}-(0[1-9]|1[0-2])-[0-3]\d [0-2]\d:[0-5]\d:[0-6]\d\] \[[0-9a-f]+\] )"
      R"(Error\(thread\.cc:532\): message : \[0x00000005\] Access is denied\.\n)");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(Logging, OverallMinimumIsTheLeastOfDebugAndStreams) {
  // With no stream attached and debug output off, the minimum is LS_NONE and not even errors are
  // enabled.
  EXPECT_EQ(LogOverallMinimum(), LS_NONE);
  EXPECT_FALSE(LogRecord::SeverityEnabled(LS_ERROR));
  SetLogDebugSeverity(LS_VERBOSE);
  {
    test_support::LogCapture info(LS_INFO);
    EXPECT_EQ(LogOverallMinimum(), LS_VERBOSE);
    test_support::LogCapture warning(LS_WARNING);
    test_support::LogCapture sensitive(LS_SENSITIVE);
    // The least of the minimums wins: LS_SENSITIVE is below both LS_INFO and the debug setting of
    // LS_VERBOSE.
    EXPECT_EQ(LogOverallMinimum(), LS_SENSITIVE);
  }
  // Leaving the block detaches the captures, so the minimum falls back to the debug severity.
  EXPECT_EQ(LogOverallMinimum(), LS_VERBOSE);
  SetLogDebugSeverity(LS_NONE);
  EXPECT_EQ(LogOverallMinimum(), LS_NONE);
  RemoveLogStream(nullptr);  // absent: nothing changes
  EXPECT_EQ(LogOverallMinimum(), LS_NONE);
}

// Takes a few bytes per call, or stops at once, to show the writer's loop and its end.
class PickyStream : public test_support::LogCapture {
 public:
  PickyStream(std::size_t per_call, StreamResult result) : per_call_(per_call), result_(result) {}
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override {
    // Any result other than Success is returned with nothing written.
    if (result_ != StreamResult::Success) return result_;
    // Caps each write at per_call_ bytes. With 0, the stream reports success while taking nothing.
    return LogCapture::Write(data, std::min(length, per_call_), written, error);
  }

 private:
  std::size_t per_call_;
  StreamResult result_;
};

TEST(Logging, AStreamThatStopsLosesTheLineAndOthersStillGetIt) {
  PickyStream blocked(100, StreamResult::Block);
  PickyStream trickle(3, StreamResult::Success);
  PickyStream stuck(0, StreamResult::Success);  // "success" without taking a byte
  test_support::LogCapture whole;
  // The trickle's many small writes can outlast the slow-write threshold on a loaded
  // machine; a clock that stands still keeps that warning out of what is compared.
  SetLogClockForTesting([] { return std::uint32_t{0}; });
  LOG(LS_INFO) << "a line longer than three bytes";
  LOG(LS_INFO) << "next";
  SetLogClockForTesting(nullptr);
  // The blocked and stuck streams get neither line. The trickle gets both lines whole through many
  // 3-byte writes, the same text as the stream that takes everything at once.
  EXPECT_EQ(blocked.Text(), "");
  EXPECT_EQ(stuck.Text(), "");
  EXPECT_EQ(trickle.Text(), "a line longer than three bytes\nnext\n");
  EXPECT_EQ(whole.Text(), trickle.Text());
}

// Fake time in milliseconds, which SlowStream moves forward and FakeClock hands to the logger.
std::uint32_t g_fake_ms = 0;
std::uint32_t FakeClock() { return g_fake_ms; }

// Each write "takes" 60 ms of the fake clock.
class SlowStream : public test_support::LogCapture {
 public:
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override {
    g_fake_ms += 60;
    return LogCapture::Write(data, length, written, error);
  }
};

TEST(Logging, SlowStreamsAreReportedOnceAcrossTheClockWrap) {
  SetLogClockForTesting(&FakeClock);
  // Starting 16 ms before the wrap, the 60 ms write ends at 44 after wrapping, and the measured
  // span must still come out as 60.
  g_fake_ms = 0xFFFFFFF0u;  // the write crosses the 32-bit wrap
  SlowStream slow;
  LOG(LS_INFO) << "hello";  // "hello\n": 6 bytes
  SetLogClockForTesting(nullptr);
  const std::string text = slow.Text();
  // The warning comes right after the line, and its prefix names the logger's own source file.
  EXPECT_EQ(text.find("hello\nWarning(logging.cpp:"), 0u) << text;
  EXPECT_NE(text.find("): Slow log: took 60ms to write 6 bytes.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Slow log"), text.rfind("Slow log"));  // the warning does not report itself
}

TEST(SecurityStatusName, NamesKnownCodesAndFormatsTheRest) {
  // Known codes get their names and 0 gets No error. Any other code is written as 0x plus eight
  // hex digits.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "No error"},
      {0x80090308, "SEC_E_INVALID_TOKEN"},
      {0x00090312, "SEC_I_CONTINUE_NEEDED"},
      {0x80090322, "SEC_E_WRONG_PRINCIPAL"},
      {0x1234, "0x00001234"},
      {0x80090399, "0x80090399"},
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SecurityStatusName(code), name);
  }
  // For 0 the label lookup gives the name rather than No error, and a code with no name gets no
  // label at all.
  EXPECT_STREQ(FindSecurityStatusLabel(0), "SEC_E_OK");
  EXPECT_EQ(FindSecurityStatusLabel(0x1234), nullptr);
}

}  // namespace
}  // namespace talk_base
