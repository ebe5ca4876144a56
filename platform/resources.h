// Resources compiled into the program from resources/<type>/<id>[.ext], looked up the
// way a program's resource section is: by type and id.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

struct ResourceEntry {
  const char* type;
  const char* id;
  const unsigned char* data;  // followed by one NUL, not counted in size
  std::size_t size;
};

// The generated table (resources/CMakeLists.txt).
std::span<const ResourceEntry> CompiledResources();

// The bytes of one resource; nullopt when the program has none of that type and id.
std::optional<std::span<const unsigned char>> FindResource(std::string_view type, std::string_view id);
std::optional<std::string_view> FindResourceText(std::string_view type, std::string_view id);

}  // namespace platform
