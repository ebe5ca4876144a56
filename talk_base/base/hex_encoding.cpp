/*
 * Lower-case hexadecimal and percent-escaping into caller buffers. HexEncode sizes a string for
 * HexEncodeToBuffer and then trims it to the count returned.
 */
#include "talk_base/base/hex_encoding.h"

#include <cstring>

namespace talk_base {
namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}  // namespace

std::size_t HexEncodeToBuffer(char* buffer, std::size_t capacity, const void* bytes, std::size_t length) {
  // length > (capacity - 1) / 2 is capacity < 2 * length + 1 without the overflow.
  if (buffer == nullptr || capacity == 0 || length > (capacity - 1) / 2) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    // The high nibble comes first: byte 0xA7 becomes "a7".
    buffer[2 * i] = kHexDigits[in[i] >> 4];
    buffer[2 * i + 1] = kHexDigits[in[i] & 0x0F];
  }
  buffer[2 * length] = '\0';
  return 2 * length;
}

std::string HexEncode(const void* bytes, std::size_t length) {
  std::string text(2 * length + 1, '\0');
  text.resize(HexEncodeToBuffer(text.data(), text.size(), bytes, length));
  return text;
}

std::size_t PercentEscape(char* buffer, std::size_t capacity, const char* text, std::size_t length,
                          const char* escape) {
  if (buffer == nullptr || capacity == 0) return 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The c != 0 test is needed because strchr finds the terminator when asked for 0, which would
    // otherwise escape every NUL byte.
    const bool escaped = c == '%' || (c != 0 && escape != nullptr && std::strchr(escape, c) != nullptr);
    const std::size_t need = escaped ? 3 : 1;
    // For example, with capacity 4 and text "a%", "a" fits, but the escape needs 3 more bytes plus
    // the terminator, so the copy stops at "a" and returns 1.
    if (out + need + 1 > capacity) break;  // room for the terminator stays
    if (escaped) {
      buffer[out++] = '%';
      buffer[out++] = kHexDigits[c >> 4];
      buffer[out++] = kHexDigits[c & 0x0F];
    } else {
      buffer[out++] = static_cast<char>(c);
    }
  }
  buffer[out] = '\0';
  return out;
}

}  // namespace talk_base
