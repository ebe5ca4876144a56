// UTF-8 and UTF-16 at the engine's edges: the programs hand it wide paths and listener
// names, Lua works in bytes. Malformed input never fails: bad units become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace uiengine {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
// A NUL-terminated wide text from a caller; null reads as empty.
std::string ToUtf8(const char16_t* text);

}  // namespace uiengine
