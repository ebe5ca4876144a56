// Lower-case hexadecimal for digests and dumps, and percent-escaping of chosen
// characters into a fixed buffer (resource names turned into file names).
#pragma once

#include <cstddef>
#include <string>

namespace talk_base {

// Two digits per byte and a terminating NUL; returns 2 * length, or 0 (nothing
// written) when the capacity cannot hold the digits and the terminator.
std::size_t HexEncodeToBuffer(char* buffer, std::size_t capacity, const void* bytes, std::size_t length);
std::string HexEncode(const void* bytes, std::size_t length);

// Copies text, writing '%' and each of `escape` as %xx, and stops before a byte that
// would not fit with its terminator. Always terminated when capacity > 0; returns the
// bytes written before the terminator.
std::size_t PercentEscape(char* buffer, std::size_t capacity, const char* text, std::size_t length,
                          const char* escape);

}  // namespace talk_base
