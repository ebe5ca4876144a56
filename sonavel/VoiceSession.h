// The voice client's process-wide call values, set from the command line at start-up
// and read by the conference task, the pipe server and capture.
#pragma once

#include <atomic>
#include <cstdint>

namespace sonavel {

enum VoiceMode : int { kModeCreator = 1, kModeJoiner = 2 };

// Written before the threads start, except the channel id, which a create reply replaces
// on the network thread.
struct VoiceSession {
  int mode = kModeJoiner;
  std::uint32_t own_id = 0;
  std::uint64_t peer_id = 0;
  std::atomic<std::uint32_t> channel_id{0};

  static VoiceSession& Default();
};

}  // namespace sonavel
