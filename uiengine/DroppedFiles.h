// The data of a file drop as the engine hands it to a script's drop handler: a value that
// holds the dropped file names, which the program's helper reads back with ToDroppedFiles.
#pragma once

#include <string>
#include <vector>

#include "uiengine/lua_runtime.h"

namespace uiengine {

inline constexpr const char* kDropDataClass = "UIE.DropData";

class DroppedFiles {
 public:
  explicit DroppedFiles(std::vector<std::u16string> names) : names_(std::move(names)) {}
  const std::vector<std::u16string>& names() const { return names_; }

 private:
  std::vector<std::u16string> names_;  // in drop order
};

// Pushes the drop data; Lua owns it and frees it when it collects the value.
void PushDroppedFiles(lua_State* L, std::vector<std::u16string> names);
// The drop data at index, or null when the value there is anything else.
const DroppedFiles* ToDroppedFiles(lua_State* L, int index);

}  // namespace uiengine
