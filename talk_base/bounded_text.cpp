/*
 * Copies and formats text into fixed buffers. Each function bounds its writes by the capacity and,
 * for a nonzero capacity, leaves a terminator inside it. AppendWideBounded finds the current end
 * first and then copies into the room behind it.
 */
#include "talk_base/bounded_text.h"

#include <cstdarg>
#include <cstdio>

namespace talk_base {

int FormatToBuffer(char* buffer, std::size_t capacity, const char* format, ...) {
  if (capacity == 0) return -1;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
  // vsnprintf reports the length it wanted, so 12345 formatted into 4 bytes gives n = 5; the
  // buffer then holds "123" and 3 is returned.
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
    buffer[capacity - 1] = '\0';
    return static_cast<int>(capacity - 1);
  }
  return n;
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
  // Stops one short so the terminator always has a slot.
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
