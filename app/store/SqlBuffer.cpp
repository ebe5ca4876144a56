#include "app/store/SqlBuffer.h"

#include <cstdarg>

#include "app/store/SqliteCalls.h"

const char* SqlBuffer::format(const char* format, ...) {
  clear();
  if (!SqliteLoaded()) return nullptr;  // no statement can run without SQLite either
  va_list args;
  va_start(args, format);
  text_ = sqlite::vmprintf(format, args);
  va_end(args);
  return text_;
}

void SqlBuffer::clear() {
  if (text_ != nullptr) sqlite::free(text_);
  text_ = nullptr;
}
