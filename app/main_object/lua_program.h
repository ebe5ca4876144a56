// Seams of the program methods (updater start, user switch): what opens a web address
// on the desktop, the product's web site, and how the process ends after a restart.
#pragma once

#include <functional>
#include <string>

// The product's web site, offered when no updater is installed.
inline constexpr const char* kProductWebSite = "https://www.orvane.example/";

// Tests: the program that opens addresses ("" restores the desktop's opener).
void SetDesktopOpenerForTesting(const std::string& program);
// Tests: called in place of the process's exit once a switch of user restarted the
// client (an empty function restores the exit).
void SetSwitchUserExitForTesting(std::function<void(int code)> exit);
