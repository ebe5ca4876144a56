#include "wiring/BridgeTasks.h"

#include "audio/NewVoiceTask.h"

OimRemoteAssistTask* ClientBridgeTasks::NewRemoteAssistTask(OimTaskParentInterface*) { return nullptr; }

OimAudioTask* ClientBridgeTasks::NewAudioTask(OimTaskParentInterface* parent) {
  return OrvaneAudio::NewVoiceTask(parent);
}
