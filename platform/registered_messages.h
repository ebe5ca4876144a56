// Message numbers agreed by name: every caller that registers one name in this process
// gets the same number, from the registered range.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The number for this name, kFirstRegisteredMessage..kLastRegisteredMessage; 0 when the
// name is empty or the range is used up. Thread-safe. Names compare exactly.
std::uint32_t RegisterMessageId(std::string_view name);

}  // namespace platform
