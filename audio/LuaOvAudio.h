// The scripts' voice object "Orvane.Audio.Obj" of class "Orvane.Audio.Class": the voice
// controller's UI calls. UI thread only.
#pragma once

#include "uiengine/lua_runtime.h"

namespace OrvaneAudio {
class OvAudio;
}

inline constexpr const char* kAudioObjName = "Orvane.Audio.Obj";
inline constexpr const char* kAudioClassName = "Orvane.Audio.Class";

// Registers the object over the process's controller; nothing for a null env.
void RegisterAudioObj(LRT_Env* env);
// The same over another controller that outlives the registration (tests).
void RegisterAudioObjOver(LRT_Env* env, OrvaneAudio::OvAudio* controller);
