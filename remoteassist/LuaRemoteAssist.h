// The scripts' remote-assistance object "Orvane.RemoteAssist.Obj": ask for help, answer,
// check whether a session can start, and listen to the session's events.
#pragma once

#include "uiengine/lua_runtime.h"

class OrvaneRemoteAssist;

inline constexpr const char* kRemoteAssistObjName = "Orvane.RemoteAssist.Obj";
inline constexpr const char* kRemoteAssistClassName = "Orvane.RemoteAssist.Class";

// Registers the object over the process's controller; nothing for a null env.
void RegisterRemoteAssistObj(LRT_Env* env);
// The same over another controller that outlives the env (tests).
void RegisterRemoteAssistObjFor(LRT_Env* env, OrvaneRemoteAssist* controller);
