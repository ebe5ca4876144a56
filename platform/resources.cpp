/*
 * Looks up compiled-in resources by a linear scan of the generated table, matching type and id
 * exactly; the first match wins, and the text form reads the same bytes as characters.
 */
#include "platform/resources.h"

namespace platform {

std::optional<std::span<const unsigned char>> FindResource(std::string_view type, std::string_view id) {
  for (const ResourceEntry& e : CompiledResources()) {
    if (type == e.type && id == e.id) return std::span<const unsigned char>(e.data, e.size);
  }
  return std::nullopt;
}

std::optional<std::string_view> FindResourceText(std::string_view type, std::string_view id) {
  auto bytes = FindResource(type, id);
  if (!bytes) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace platform
