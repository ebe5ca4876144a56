// The updater's Lua binding: the global object "OrvaneUpdater.MainDll.Obj" with its four
// methods, and the listener that calls a Lua function with an event's value.
#pragma once

#include "uiengine/lua_runtime.h"

namespace updater {

inline constexpr const char* kUpdaterObjName = "OrvaneUpdater.MainDll.Obj";
inline constexpr const char* kUpdaterClassName = "OrvaneUpdater.MainDll.Class";

// Does nothing for a null environment.
void RegisterUpdaterObj(LRT_Env* env);

}  // namespace updater
