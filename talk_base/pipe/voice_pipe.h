// The voice client's control pipe as both programs know it: its name, and the ids of the
// commands the client writes and the messages the voice client answers with.
#pragma once

#include <cstdint>
#include <string>

namespace voice_pipe {

enum AudioPipeId : std::uint32_t {
  AUDIO_PIPE_START = 0,
  AUDIO_PIPE_CREATE_DONE = 1,
  AUDIO_PIPE_STOP = 3,
  AUDIO_PIPE_CONNECT_DONE = 4,
  AUDIO_PIPE_SET_SOUND = 6,
  AUDIO_PIPE_SET_MIC = 7,
  AUDIO_PIPE_SOUND_MUTE = 8,
  AUDIO_PIPE_MIC_MUTE = 9,
  AUDIO_PIPE_ERROR = 10,
  AUDIO_PIPE_LEAVE = 11,
  AUDIO_PIPE_SOUND_DEVICE = 12,
  AUDIO_PIPE_MIC_DEVICE = 13,
};

// "Orvane_Audio_Pipe_<id>", the id as the client writes it: its full value in signed
// 64-bit decimal.
std::string VoicePipeName(std::int64_t own_id);

}  // namespace voice_pipe
