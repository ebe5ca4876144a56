// The client's message boxes: nobody can answer a box here, so its text goes to the log
// and to a hook that tests observe, and the call never blocks.
#pragma once

#include <functional>
#include <string>

// Logs the box at Warning and gives 1, as a box's OK button does.
int ShowMessageBox(const std::string& text, const std::string& caption);
// Tests: told of every box (an empty function removes the hook).
void SetMessageBoxHookForTesting(std::function<void(const std::string& text, const std::string& caption)> hook);

// A Yes/No question: logged at Warning, answered by the hook below, "No" without one.
bool AskYesNo(const std::string& text, const std::string& caption);
// Tests: answers every question (an empty function restores "No").
void SetQuestionAnswererForTesting(std::function<bool(const std::string& text, const std::string& caption)> answerer);
