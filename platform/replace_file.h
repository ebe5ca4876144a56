// Rewriting a whole file so that a crash or a full disk mid-write never leaves it cut
// short: the new text goes to a temporary file beside it, is flushed to disk, and then
// takes the file's place in one rename.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

// The folder must exist. A file that exists keeps its permission bits; a new one gets
// `mode`. On failure the old file is untouched and no temporary file is left.
Status ReplaceFileContents(const std::string& path, std::string_view text, unsigned mode);

}  // namespace platform
