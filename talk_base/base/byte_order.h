// Byte swapping for ports and other 16-bit fields read in the other order.
#pragma once

#include <cstdint>

namespace talk_base {

inline std::uint16_t ByteSwap16(std::uint16_t value) {
  return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

}  // namespace talk_base
