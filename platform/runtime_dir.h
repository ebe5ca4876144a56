// The per-user folder that holds our rendezvous files (named-mutex lock files, pipe
// sockets): $ORVANE_RUNTIME_DIR, else $XDG_RUNTIME_DIR/orvane, else /tmp/orvane-<uid>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

// Long enough for every mutex and pipe name the programs use, short enough that a pipe
// socket's full path still fits a Unix socket address.
inline constexpr std::size_t kMaxRuntimeNameLength = 64;

// The folder, created when missing. It must be a real folder (not a symbolic link) owned
// by this user; a wider mode is narrowed to 0700. Anything else is refused, so another
// user cannot plant the folder in /tmp and watch or answer our pipes.
Result<std::string> RuntimeDir();

// A mutex or pipe name becomes a file name: refused when empty, longer than
// kMaxRuntimeNameLength, or holding '/', a NUL byte or "..".
Status CheckRuntimeName(std::string_view name);

// RuntimeDir() + "/" + name + suffix, after CheckRuntimeName(name).
Result<std::string> RuntimePath(std::string_view name, std::string_view suffix);

}  // namespace platform
