// Programs started from an argv array (never a command string to split), waited for with
// a time-out, ended, and found by their program file's name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/wait.h"

namespace platform {

// Descriptors the child gets as its standard input, output and error; -1 inherits ours.
struct ProcessStdio {
  int in = -1;
  int out = -1;
  int err = -1;
};

// One started or opened program. Wait, Terminate and ExitCode may be called from
// different threads: the controller ends a program its watcher thread is waiting for.
class Process {
 public:
  // argv[0] is the program file's path (no search along PATH). The child gets our
  // environment and working folder, and no open descriptor beyond its standard three.
  // Fails with ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ... when it cannot be run.
  static Result<Process> Start(const std::vector<std::string>& argv, const ProcessStdio& stdio = {});
  // A running program that is not our child (one found by name): wait for it or end it.
  static Result<Process> Open(int pid);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();  // neither waits for nor ends the program

  int pid() const;
  // True once the program has ended; false when the time-out passed first.
  bool Wait(int timeout_ms = kWaitInfinite);
  // Ends the program at once (SIGKILL); its exit code then reads as exit_code.
  Status Terminate(int exit_code);
  // Children only, once ended: the exit status, the code given to Terminate, or 128 plus
  // the number of the signal that ended it otherwise.
  std::optional<int> ExitCode() const;

  struct State;

 private:
  explicit Process(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Pids of this user's running programs whose program file (from /proc/<pid>/exe, whole,
// not the 15-character comm) has exactly this file name, in /proc order. A program
// whose file was replaced while it runs still counts under its name.
std::vector<int> FindProgramsByFileName(std::string_view file_name);

// The program file of a running process; empty when it is gone or not ours to read.
std::string ProgramFileOf(int pid);

}  // namespace platform
