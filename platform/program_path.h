// The running program's own full path, from /proc/self/exe; tests may stand a staged
// program path in its place.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running program, with '/'. Empty only when the kernel refuses.
std::string ProgramPath();
// A file in the running program's folder: that folder with '/' and then name (name alone
// when the program path is unknown).
std::string BesideProgram(const std::string& name);
// Tests: pretend the program lives at this path (empty text restores the real one).
void SetProgramPathForTesting(const std::string& path);

}  // namespace platform
