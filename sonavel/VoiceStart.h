// Start-up of the voice client: its command line, the owner watchdog, the pipe server
// and the console, which here is standard output.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sonavel/VoiceConsole.h"

namespace sonavel {

struct VoiceCommandLine {
  int mode = 2;
  std::int64_t peer_id = 0;
  std::int64_t own_id = 0;  // the whole number; the session keeps its low 32 bits
  std::string mutex_name;
};

// The four arguments after the program: mode switch, peer id, own id, owner mutex.
// Nothing for fewer than four.
std::optional<VoiceCommandLine> ParseVoiceCommandLine(const std::vector<std::string>& args);

// The main dialog's console: lines go to standard output; the line that finds more than
// 200 already shown empties the console instead of being shown.
class StdoutConsole : public VoiceConsole {
 public:
  static constexpr int kMaxLines = 200;
  void AppendLine(const std::string& text) override;

 private:
  std::mutex lock_;
  int lines_ = 0;
};

// The program: ends with 0 when its owner releases the mutex or stop is commanded,
// 1 when the owner mutex is not held, 2 for a bad command line.
int RunSonavel(int argc, char** argv);

}  // namespace sonavel
