/*
 * Keeps a wide string as a vector of UTF-16 units whose last unit is always a terminating zero.
 * Every constructor starts from a lone zero, and every edit below keeps that zero last.
 */
#include "talk_base/pipe/StringStorage.h"

#include <algorithm>
#include <cstdarg>

#include "talk_base/base/bounded_text.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/Exception.h"

namespace talk_base {

StringStorage::StringStorage() : units_(1, u'\0') {}

StringStorage::StringStorage(const char16_t* text) : units_(1, u'\0') { setString(text); }

StringStorage::StringStorage(const StringStorage& other) : units_(1, u'\0') { setString(other.getString()); }

StringStorage& StringStorage::operator=(const StringStorage& other) {
  if (this != &other) setString(other.getString());
  return *this;
}

void StringStorage::setString(const char16_t* text) {
  if (text == nullptr) text = u"";
  const std::size_t length = WideLength(text);
  units_.assign(text, text + length + 1);  // with its terminating zero
}

void StringStorage::formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string narrow = FormatString(format, args);
  va_end(args);
  const std::u16string wide = Utf8ToUtf16(narrow);
  // The std::u16string range holds no terminator, so one is appended after the copy.
  units_.assign(wide.begin(), wide.end());
  units_.push_back(u'\0');
}

void StringStorage::removeChars(const char16_t* chars, std::size_t count) {
  const auto listed = [&](char16_t c) { return std::find(chars, chars + count, c) != chars + count; };
  // The range stops before the terminating zero, which is kept even if chars lists a zero.
  units_.erase(std::remove_if(units_.begin(), units_.end() - 1, listed), units_.end() - 1);
}

void StringStorage::remove(std::size_t start, std::size_t count) {
  // Written as count > length - start so that a huge count cannot wrap around, as start + count
  // could.
  if (start > getLength() || count > getLength() - start) {
    throw Exception(u"An incorrect StringStorage::remove() usage");
  }
  const auto first = units_.begin() + static_cast<std::ptrdiff_t>(start);
  units_.erase(first, first + static_cast<std::ptrdiff_t>(count));
}

void StringStorage::removeLastChar() {
  // end() - 2 is the last real unit, just before the terminating zero; an empty string is left
  // alone.
  if (getLength() > 0) units_.erase(units_.end() - 2);
}

}  // namespace talk_base
