// Cryptographically strong random bytes from the kernel.
#pragma once

#include <cstddef>

namespace platform {

// False when the kernel cannot give them (no getrandom, an interrupted wait, ...).
bool SystemRandomBytes(void* buffer, std::size_t length);

}  // namespace platform
