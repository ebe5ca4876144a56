// The client program's file version. Its third number is the build, which picks the
// deployment of the server directory; the product version (platform/product_version.h)
// is a different number, the one the update server compares.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::array<std::uint16_t, 4> kFileVersion = {3, 2, 141, 20};

