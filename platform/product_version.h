// The product version every program of the system carries, and reading it back from a
// program file: the stand-in for a file's version resource.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

using VersionParts = std::array<std::uint16_t, 4>;

// "3.2.3.0"
std::string_view ProductVersionText();
VersionParts ProductVersion();
// The version marker compiled into a program file; kErrorFileNotFound when the file
// cannot be read, kErrorInvalidParameter when it carries no marker.
Result<VersionParts> ReadProductVersion(const std::string& path);

}  // namespace platform
