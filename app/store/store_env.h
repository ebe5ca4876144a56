// What the store needs of the base library that is not there yet: the data root and
// the debugger output. Each is one small function, replaced when the shared helper lands.
#pragma once

#include <string>
#include <string_view>

// The folder above the program's own folder, with a trailing '/'.
std::string StoreDataRoot();
// The text the system sends to the debugger output: checks' error lines and echoed SQL.
void StoreDebugOutput(std::string_view text);
