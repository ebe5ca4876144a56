// The one rule for relative paths that come from outside (peers, archives, update
// lists): they name something below a folder we chose, never beside or above it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

// '\' is read as '/'. Refused: an empty text, an absolute path, a drive letter ("c:"),
// a NUL byte, and any empty, "." or ".." part. The result uses '/' and has no trailing
// '/'.
Result<std::string> CheckRelativePath(std::string_view raw);

// base + "/" + the checked path, refused also when a part of it that exists already
// below base is a symbolic link (the last part included), so that writing to the result
// stays inside base. Missing parts are fine: the caller creates them.
Result<std::string> PathBeneath(const std::string& base, std::string_view raw);

}  // namespace platform
