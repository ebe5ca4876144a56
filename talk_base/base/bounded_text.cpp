/*
 * Bounded printf formatting and string copies. FormatToBuffer forwards to FormatToBufferV,
 * FormatString measures the text and then formats it into a string, and the wide append reuses
 * CopyWideBounded's terminator rule.
 */
#include "talk_base/base/bounded_text.h"

#include <cstdarg>
#include <cstdio>

namespace talk_base {

int FormatToBuffer(char* buffer, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatToBufferV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

int FormatToBufferV(char* buffer, std::size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return -1;
  const int n = std::vsnprintf(buffer, capacity, format, args);
  // vsnprintf returns the full length it wanted, so n >= capacity means the text was cut. For
  // example, capacity 8 and a 12-character text leave 7 characters and return 7.
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
    buffer[capacity - 1] = '\0';
    return static_cast<int>(capacity - 1);
  }
  return n;
}

std::string FormatString(const char* format, va_list args) {
  va_list measure;
  // Measuring consumes a va_list, so it runs on a copy and args stay usable for the real write.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);  // the string keeps room for the NUL
  return text;
}

void CopyTextBounded(char* dst, const char* src, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t i = 0;
  for (; i < capacity; ++i) {
    dst[i] = src[i];
    if (src[i] == '\0') return;
  }
  dst[capacity - 1] = '\0';
}

std::size_t CopyWideBounded(char16_t* dst, std::size_t capacity, const char16_t* src) {
  if (capacity == 0) return 0;
  std::size_t n = 0;
  // The n + 1 < capacity test keeps a place for the terminator: capacity 4 and "abcdef" copy "abc"
  // and return 3.
  while (n + 1 < capacity && src[n] != 0) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return n;
}

std::size_t AppendWideBounded(char16_t* dst, std::size_t capacity, const char16_t* src) {
  std::size_t len = 0;
  while (len < capacity && dst[len] != 0) ++len;
  if (len == capacity) return len;  // not terminated within the buffer: nothing to append to
  return len + CopyWideBounded(dst + len, capacity - len, src);
}

}  // namespace talk_base
