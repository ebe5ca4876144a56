// The crash handler: on a fatal signal it writes a dated dump file (what happened and a
// backtrace) into the program folder and starts the crash-report program of that folder
// with the dump's path as its one argument; then the process dies of the signal.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// The longest path the dump writer makes, in characters, terminator included.
inline constexpr std::size_t kCrashPathChars = 260;
inline constexpr std::string_view kCrashReporterName = "BugReporter";

class CrashDump {
 public:
  // Installs the handler for the process (once; a second call only changes its texts).
  // caption: the dump name's first part; folder: where dumps go and where the report
  // program lies. show_errors has nothing to show here: the backtrace writer is part of
  // the C library, so it is never missing.
  static void Install(const std::string& caption, bool show_errors, const std::string& folder);

  // The dump's path for a crash at local time `local`: folder + caption + "_%Y%m%d-%H%M%S"
  // + ".dmp", with '.' made '-' and ' ' made '_' in the caption-and-time part. Empty when
  // the folder leaves no room for a name.
  static std::string DumpPath(std::string_view caption, std::string_view folder, const std::tm& local);
};
