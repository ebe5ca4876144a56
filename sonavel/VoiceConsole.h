// Where the voice client's status lines go: the main dialog's console, which any thread
// may append to. Lines carry their own line ends; the console adds nothing.
#pragma once

#include <string>

namespace sonavel {

class VoiceConsole {
 public:
  virtual ~VoiceConsole() = default;
  // Thread-safe in every implementation; text is UTF-8.
  virtual void AppendLine(const std::string& text) = 0;
};

// Until a dialog is there: the debugger output.
class DebugOutputConsole : public VoiceConsole {
 public:
  void AppendLine(const std::string& text) override;
};

// The process-wide console that objects made without one of their own use.
VoiceConsole& DefaultConsole();

// "[hh:mm:ss]" in local time, the stamp of the conference lines.
std::string ConsoleTimeStamp();

}  // namespace sonavel
