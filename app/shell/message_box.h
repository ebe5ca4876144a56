// The client's message boxes: nobody can answer a box here, so its text goes to the log
// and to a hook that tests observe, and the call never blocks.
#pragma once

#include <functional>
#include <string>

// Logs the box at Warning and gives 1, as a box's OK button does.
int ShowMessageBox(const std::string& text, const std::string& caption);
// Tests: told of every box (an empty function removes the hook).
void SetMessageBoxHookForTesting(std::function<void(const std::string& text, const std::string& caption)> hook);
