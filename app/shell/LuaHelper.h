// The helper object "Orvane.Helper.Obj": tells a script's drop handler the names of the
// files dropped on a window. It has no state of its own; UI thread only.
#pragma once

#include <string>
#include <vector>

#include "uiengine/lua_runtime.h"

inline constexpr const char* kHelperObjName = "Orvane.Helper.Obj";
inline constexpr const char* kHelperClassName = "Orvane.Helper.Class";

// Registers the object with its one method, PraseDataObject; nothing for a null env.
void RegisterHelperObj(LRT_Env* env);

// Appends the dropped names held by the drop data at index (UTF-16, in drop order); no
// names when the value there is no drop data.
void ReadDroppedFileNames(lua_State* L, int index, std::vector<std::u16string>* names);
