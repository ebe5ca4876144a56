// The numbers a voice call is made of: the commands the two controllers exchange and the
// UI events they raise (the voice client's pipe has its own, in talk_base/pipe/voice_pipe.h).
#pragma once

#include <cstdint>

namespace OrvaneAudio {

// Voice commands, carried to the peer in packet 2008000.
enum VoiceCommand : std::uint32_t {
  kApply = 0,
  kAccept = 1,
  kCreateDone = 2,
  kRefuse = 3,
  kStop = 4,
  kCancel = 5,
  kBusy = 6,
  kError = 7,
  kViewerFailed = 8,
  kReserved = 9,
  kConnectDone = 10,
  kPeerOffline = 11,
  kNetStatus = 12,
  kMicDisabled = 13,
  kPlayDisabled = 14,
};

// The name a command has in the log; "UNKNOWN" past the table.
const char* CommandName(std::uint32_t code);

// The numeric UI events: 7034 "WM_AUDIO_MSG" (an incoming call), 7035 "WM_AUDIO_CMD_MSG".
inline constexpr std::uint32_t kAudioMsgEvent = 7034;
inline constexpr std::uint32_t kAudioCmdEvent = 7035;
inline constexpr std::uint32_t kUiPayloadSize = 20;  // u64 0, u64 peer, u32 code, little-endian

// Call states, and the names the log gives them.
enum VoiceState : int { kStateNull = 0, kStateWait = 1, kStateStart = 2, kStateWork = 3 };
const char* StateName(int state);

// Roles: the caller creates the channel, the callee joins it.
enum VoiceRole : int { kRoleNone = 0, kRoleCaller = 1, kRoleCallee = 2 };

}  // namespace OrvaneAudio
