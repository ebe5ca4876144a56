// Helpers of the client program's tests: the stand-in programs, waiting for files that
// another process writes, and reading them as lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace shell_test {

inline constexpr int kDeadlineMs = 60000;  // bounds a failure only: a loaded machine with sanitizers is slow

inline std::string StubProgram() { return ORVANE_SHELL_STUB; }
inline std::string CrashChildProgram() { return ORVANE_SHELL_CRASH_CHILD; }

// True once the file exists; false when the deadline passed first.
inline bool WaitForFile(const std::string& path, int timeout_ms = kDeadlineMs) {
  return test_support::WaitUntil([&] { return std::filesystem::exists(path); }, test_support::PollStep(),
                                 std::chrono::milliseconds(timeout_ms));
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The arguments a stand-in program recorded, its own path first.
inline std::vector<std::string> RecordedArgs(const std::string& program) { return ReadLines(program + ".args"); }

inline void CopyProgram(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace shell_test
