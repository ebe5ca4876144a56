// Start and end of the UI engine, and its UI packages. The drawing parts of the engine have
// nothing to draw on here: their calls do nothing and succeed (0).
//
// A UI package is a folder named after it under one of the search paths (the data root's
// "xar" folder); loading it runs its entry script "onload.lua" with the package name and
// folder as arguments, the folder first on package.path so the package's own modules load
// with require.
#pragma once

#include "uiengine/lua_runtime.h"

struct GFX_GraphicParam {
  int version = 0;
  int flags = 0;
};

struct GFXP_GraphicPlusParam {
  int version = 0;
  int flags = 0;
};

int FSIO_Init();
int FSIO_Uninit();
int GFX_PrepareGraphicParam(GFX_GraphicParam* param);
int GFX_InitGraphicLib(const GFX_GraphicParam* param);
int GFX_UnInitGraphicLib();
int GFXP_PrepareGraphicPlusParam(GFXP_GraphicPlusParam* param);
int GFXP_InitGraphicPlus(const GFXP_GraphicPlusParam* param);
int GFXP_UnInitGraphicPlus();

// Starts the package loader afresh: no search paths.
int UIE_InitLoader(void* reserved);
// Ends the loader: forgets the search paths.
int UIE_Uninit(void* reserved);
// Closes the Lua state; environments, runtimes, objects and the error callback go with it.
int UIE_UninitLuaHost(void* reserved);
int UIE_UninitHandleMap(void* reserved);

// Adds a folder that holds packages (UTF-16 path), searched in the order added.
int UIE_AddXARSearchPath(const char16_t* folder);
// Loads the package: 0 when its folder was found and its entry script ran without error.
// A name that is not a plain folder name, a missing folder or entry script, or a failing
// script gives non-zero; script errors also reach the error callback.
int UIE_LoadXAR(const char16_t* name);

namespace uiengine {

inline constexpr const char* kXarEntryScript = "onload.lua";

}  // namespace uiengine
