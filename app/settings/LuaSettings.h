// The settings' two Lua classes: "Settings.XMLConfig.Class", whose methods reach the
// settings object, and the global object "Orvane.XSettings.Obj" that hands the settings
// object out. UI thread only.
#pragma once

#include "app/settings/XSettings.h"
#include "uiengine/lua_runtime.h"

inline constexpr const char* kXMLConfigClassName = "Settings.XMLConfig.Class";
inline constexpr const char* kXSettingsObjName = "Orvane.XSettings.Obj";
inline constexpr const char* kXSettingsClassName = "Orvane.XSettings.Class";

// Registers the class, then checks the global settings file. Nothing for a null env.
void RegisterXMLConfigClass(LRT_Env* env);
void RegisterXSettingsObj(LRT_Env* env);

namespace LuaSettings {
// The callback of every Lua config listener: context is the Lua state, reference the
// function's registry reference.
void LuaListener(void* context, int reference, const ConfigEvent* event);
}  // namespace LuaSettings
