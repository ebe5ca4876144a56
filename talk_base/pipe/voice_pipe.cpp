/*
 * Builds the voice client's pipe name by appending the id in decimal.
 */
#include "talk_base/pipe/voice_pipe.h"

namespace voice_pipe {

std::string VoicePipeName(std::int64_t own_id) { return "Orvane_Audio_Pipe_" + std::to_string(own_id); }

}  // namespace voice_pipe
