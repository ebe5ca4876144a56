/*
 * Writes an unsigned 64-bit value as decimal text through a string stream; Int64ToString yields ""
 * when formatting fails.
 */
#include "app/notice/int64_text.h"

#include <sstream>

std::string Int64ToString(std::uint64_t value) {
  std::string text;
  FormatInt64(value, &text);
  return text;
}

bool FormatInt64(std::uint64_t value, std::string* text) {
  if (text == nullptr) return false;
  std::ostringstream out;
  out << value;
  if (!out) return false;
  *text = out.str();
  return true;
}
