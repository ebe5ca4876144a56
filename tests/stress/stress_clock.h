// The run length of a stress program: its first argument in seconds (default 60).
#pragma once

#include <chrono>
#include <cstdlib>

namespace stress {

inline std::chrono::steady_clock::time_point EndOfRun(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 60);
}

inline bool Running(std::chrono::steady_clock::time_point end) { return std::chrono::steady_clock::now() < end; }

}  // namespace stress
