/*
 * These helpers read a JSON object member and handle dotted version texts. IsVersionText accepts
 * exactly four numbers of at most nine digits each, so those numbers fit an int. ParseVersionParts
 * turns up to count of them into ints, and CompareVersionParts orders two such arrays.
 */
#include "talk_base/http/http_answers.h"

#include <cstdlib>

#include <json/value.h>

namespace talk_base {

bool JsonObjectMember(const Json::Value& value, const std::string& key, Json::Value* member) {
  // A null value passes this check but has no members, so the result is still false.
  if (!value.isNull() && !value.isObject()) return false;
  if (!value.isMember(key)) return false;
  *member = value[key];
  return true;
}

bool IsVersionText(const std::string& text) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Nine digits allow at most 999999999, which is below INT_MAX.
      if (++digits > 9) return false;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

bool ParseVersionParts(const std::string& text, int count, int* parts) {
  if (count <= 0) return true;
  int filled = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // strtol instead of atoi: the same digits, but a huge piece cannot overflow.
    const long value = std::strtol(piece.c_str(), nullptr, 10);
    parts[filled++] = value > 0x7FFFFFFF ? 0x7FFFFFFF : (value < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<int>(value));
    if (filled == count) return true;
    // For "1.2" with a count of 3, parts gets 1 and 2 and the result is false.
    if (dot == std::string::npos) return false;
    start = dot + 1;
  }
}

int CompareVersionParts(const int* a, const int* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (a[i] == b[i]) continue;
    const long long diff = static_cast<long long>(a[i]) - b[i];  // wide, so far-apart parts keep their sign
    // The difference is clamped to the int range. For example, a=2147483647 and b=-5 give
    // 0x7FFFFFFF.
    return diff > 0x7FFFFFFF ? 0x7FFFFFFF : (diff < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<int>(diff));
  }
  return 0;
}

}  // namespace talk_base
