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

// The pipe a voice client started without a command line serves.
inline constexpr const char* kBarePipeName = "Orvane_Audio_Pipe";

// The four arguments after the program: mode switch, peer id, own id, owner mutex.
// Nothing for fewer than four.
std::optional<VoiceCommandLine> ParseVoiceCommandLine(const std::vector<std::string>& args);

// The main dialog's console: lines go to standard output, each ended with a newline
// where its caller put none, so a reader of the output line by line never sees two
// joined; the line that finds more than 200 already shown empties the console instead
// of being shown.
class StdoutConsole : public VoiceConsole {
 public:
  static constexpr int kMaxLines = 200;
  void AppendLine(const std::string& text) override;

 private:
  std::mutex lock_;
  int lines_ = 0;
};

// The program. With the four arguments: ends with 0 when its owner releases the mutex,
// stop is commanded or SIGTERM / SIGINT come; 1 when the owner mutex is not held. Without
// arguments (started by hand): serves the bare pipe name until stop or a signal ends it.
// One to three arguments, or unreadable ids: 2.
int RunSonavel(int argc, char** argv);

}  // namespace sonavel
