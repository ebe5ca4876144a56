// Runs tests/programs/process_peer as a real second process with its standard input and
// output wired to the test: the test writes commands as lines and waits, with a
// deadline, for the lines the peer answers.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace test_support {

// Path of the peer program built beside the test suites.
std::string PeerProgramPath();

class PeerProgram {
 public:
  explicit PeerProgram(const std::vector<std::string>& args);
  ~PeerProgram();  // ends the peer if it still runs
  PeerProgram(const PeerProgram&) = delete;
  PeerProgram& operator=(const PeerProgram&) = delete;

  platform::Process& process() { return process_; }
  // The next line without its '\n'; empty when none came within the deadline.
  std::string ReadLine(int timeout_ms = 5000);
  void WriteLine(const std::string& line);
  void CloseInput();
  // Waits for the end (with a deadline) and returns the exit code; -1000 if it did not end.
  int WaitExit(int timeout_ms = 5000);

 private:
  static platform::Process StartPeer(const std::vector<std::string>& args, int* to_child, int* from_child);
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;  // read beyond the last line handed out
  platform::Process process_;
};

}  // namespace test_support
