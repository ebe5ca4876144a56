/*
 * Each bridge task comes from its own part: remote assistance from its single controller, voice
 * from the audio factory function.
 */
#include "wiring/BridgeTasks.h"

#include "audio/NewVoiceTask.h"
#include "remoteassist/OrvaneRemoteAssist.h"

OimRemoteAssistTask* ClientBridgeTasks::NewRemoteAssistTask(OimTaskParentInterface* parent) {
  return OrvaneRemoteAssist::GetInstance().NewTask(parent);
}

OimAudioTask* ClientBridgeTasks::NewAudioTask(OimTaskParentInterface* parent) {
  return OrvaneAudio::NewVoiceTask(parent);
}
