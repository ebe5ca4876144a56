// What every program that runs a UI package does around the engine: bring it up and down
// in one order, find a package in a folder, report a script error once, and give the UI
// thread's log lines their stamps. UI thread only.
#pragma once

#include <string>

#include "uiengine/lua_runtime.h"

namespace uiengine {

// The file system, graphics and loader in the order the engine needs them, then on_error
// as the script-error callback.
void StartEngine(LRT_ErrorCallback on_error);
// The reverse order; the Lua state closes and every registration goes with it.
void StopEngine();

// UIE_LoadXAR's result for the package `name` looked for under `folder`: 0 once it loaded.
int LoadPackage(const std::string& folder, const std::string& name);

// The message, then " @ " and the context where there is one; a missing message is empty.
std::string ScriptErrorText(const char16_t* context, const char16_t* message);
// Hands the text to report unless a report is already running: a box it opens may run
// scripts that fail again, and those errors are dropped rather than stacked.
void ShowScriptErrorOnce(const char16_t* context, const char16_t* message, void (*report)(const std::string& text));

// Thread ids, time stamps and the severity on every line, as the programs log.
void StampProgramLog();

}  // namespace uiengine
