/*
 * Brings the engine up and down, loads a package from a folder and turns script errors into one
 * report at a time. StartEngine brings the file system up first, and StopEngine closes the Lua
 * host early and the file system last. ShowScriptErrorOnce shares one flag across calls, so an
 * error raised while a report is running is dropped.
 */
#include "uiengine/engine_host.h"

#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/ui_engine.h"

namespace uiengine {

namespace {

bool g_reporting_script_error = false;  // UI thread only, like the engine that calls back

}  // namespace

void StartEngine(LRT_ErrorCallback on_error) {
  GFX_GraphicParam graphic;
  GFXP_GraphicPlusParam graphic_plus;
  FSIO_Init();
  GFX_PrepareGraphicParam(&graphic);
  GFX_InitGraphicLib(&graphic);
  UIE_InitLoader(nullptr);
  GFXP_PrepareGraphicPlusParam(&graphic_plus);
  GFXP_InitGraphicPlus(&graphic_plus);
  LRT_ErrorHandle(on_error);
}

void StopEngine() {
  UIE_Uninit(nullptr);
  UIE_UninitLuaHost(nullptr);
  GFXP_UnInitGraphicPlus();
  GFX_UnInitGraphicLib();
  UIE_UninitHandleMap(nullptr);
  FSIO_Uninit();
}

int LoadPackage(const std::string& folder, const std::string& name) {
  // The folder is added as a search path before the load and stays added whatever the load gives.
  UIE_AddXARSearchPath(talk_base::Utf8ToUtf16(folder).c_str());
  return UIE_LoadXAR(talk_base::Utf8ToUtf16(name).c_str());
}

std::string ScriptErrorText(const char16_t* context, const char16_t* message) {
  std::string text = message != nullptr ? talk_base::Utf16ToUtf8(message) : std::string();
  // Example: message "bad call" with context "main.lua" gives "bad call @ main.lua".
  if (context != nullptr) text += " @ " + talk_base::Utf16ToUtf8(context);
  return text;
}

void ShowScriptErrorOnce(const char16_t* context, const char16_t* message, void (*report)(const std::string& text)) {
  if (g_reporting_script_error) return;
  g_reporting_script_error = true;
  report(ScriptErrorText(context, message));
  g_reporting_script_error = false;
}

void StampProgramLog() {
  talk_base::SetLogThreadIds(true);
  talk_base::SetLogTimestamps(true);
  talk_base::SetLogPrefixSeverity(talk_base::LS_VERBOSE);
  talk_base::SetLogDebugSeverity(talk_base::LS_VERBOSE);
}

}  // namespace uiengine
