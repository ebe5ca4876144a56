/*
 * Sends console lines to the debugger output until a dialog console exists, and builds the time
 * stamp used on conference lines.
 */
#include "sonavel/VoiceConsole.h"

#include <cstdio>
#include <ctime>

#include "platform/debug_output.h"

namespace sonavel {

void DebugOutputConsole::AppendLine(const std::string& text) { platform::DebugOutput(text); }

VoiceConsole& DefaultConsole() {
  static DebugOutputConsole console;
  return console;
}

std::string ConsoleTimeStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads never share one.
  localtime_r(&t, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d]", local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

}  // namespace sonavel
