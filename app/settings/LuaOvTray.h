// The tray's Lua class "OrVane.OvTray" and its global factory "OrVane.OvTray.Factory".
// UI thread only.
#pragma once

#include <functional>

#include "app/settings/OvTray.h"
#include "uiengine/lua_runtime.h"

inline constexpr const char* kTrayClassName = "OrVane.OvTray";
inline constexpr const char* kTrayFactoryObjName = "OrVane.OvTray.Factory";
inline constexpr const char* kTrayFactoryClassName = "OrVane.OvTray.Factory.Class";

// Nothing for a null env. The class registration also starts the hover tracker.
void RegisterTrayClass(LRT_Env* env);
void RegisterTrayFactoryObj(LRT_Env* env);

// The main object's hidden window, which the tray's Create takes; none until set.
void SetTrayWindowSource(std::function<platform::WindowId()> source);
// The tray object last made by CreateIns, while it is not destroyed; else null.
OvTray* CurrentTrayObject();
// Tests: frees every tray object and forgets the current one.
void ResetTrayObjectsForTesting();

namespace LuaOvTray {
void LuaListener(void* context, int reference, const TrayEvent* event);
}  // namespace LuaOvTray
