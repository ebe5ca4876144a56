/*
 * Holds one sqlite3_vmprintf result at a time. format frees the previous text first, and clear
 * releases it with sqlite3_free.
 */
#include "app/store/SqlBuffer.h"

#include <sqlite3.h>

#include <cstdarg>

const char* SqlBuffer::format(const char* format, ...) {
  clear();
  va_list args;
  va_start(args, format);
  text_ = sqlite3_vmprintf(format, args);
  va_end(args);
  return text_;
}

void SqlBuffer::clear() {
  if (text_ != nullptr) sqlite3_free(text_);
  text_ = nullptr;
}
