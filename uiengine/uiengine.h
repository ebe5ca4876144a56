// Everything a program needs of the UI engine in one include.
#pragma once

#include "uiengine/DroppedFiles.h"
#include "uiengine/bitmap.h"
#include "uiengine/lua_runtime.h"
#include "uiengine/ui_engine.h"
