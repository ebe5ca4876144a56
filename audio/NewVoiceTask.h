// The voice task of a new transfer link, its signals wired to a voice controller.
#pragma once

#include "audio/AudioTask.h"

namespace OrvaneAudio {
class OvAudio;

// On the link's thread, which starts the task; the runner deletes it with the link.
AudioTask* NewVoiceTask(OimTaskParentInterface* parent, OvAudio& controller);
// The same for the process's controller.
AudioTask* NewVoiceTask(OimTaskParentInterface* parent);

}  // namespace OrvaneAudio
