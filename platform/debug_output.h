// The debugger output channel: text a developer may watch, which no user sees. It goes
// to standard error when ORVANE_DEBUG_OUTPUT is set, and to a hook when a test sets one.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

void DebugOutput(std::string_view text);
// Tests: receive every text passed to DebugOutput (an empty function removes the hook).
void SetDebugOutputHookForTesting(std::function<void(std::string_view)> hook);

}  // namespace platform
