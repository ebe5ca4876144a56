/*
 * Creates an AudioTask and wires its three signals to a controller's slots; the one-argument form
 * wires them to the process's controller.
 */
#include "audio/NewVoiceTask.h"

#include "audio/OvAudio.h"

namespace OrvaneAudio {

AudioTask* NewVoiceTask(OimTaskParentInterface* parent, OvAudio& controller) {
  auto* task = new AudioTask(parent);
  task->SignalPeerCommand.Connect(&controller, &OvAudio::OnPeerCommand);
  task->SignalNotice.Connect(&controller, &OvAudio::OnNotice);
  task->SignalSendFailed.Connect(&controller, &OvAudio::OnSendFailed);
  return task;
}

AudioTask* NewVoiceTask(OimTaskParentInterface* parent) { return NewVoiceTask(parent, OvAudio::GetInstance()); }

}  // namespace OrvaneAudio
