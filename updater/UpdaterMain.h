// The updater program's entry: the command line checked, the running client closed, the
// updater's mutex taken, the UI engine with the updater's Lua binding, the package
// "OrvaneUpdater", the message loop, and the shutdown that restarts the client.
#pragma once

#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kUpdaterMutexName = "OrvaneUpdater";
inline constexpr const char* kClientWindowClass = "OrvaneWnd";
inline constexpr const char* kUpdaterPackage = "OrvaneUpdater";

// args: the arguments after the program's own name. Returns the exit code.
int UpdaterMain(const std::vector<std::string>& args);

// Four integers from "a.b.c.d"; parts that are missing read as 0. True once four are read.
bool SplitVersion(const std::string& text, int values[4]);
// Ends this user's running programs whose program file is exactly program_path.
void KillProcessByPath(const std::string& program_path);

}  // namespace updater
