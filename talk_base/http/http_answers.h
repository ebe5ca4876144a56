// What the version check and the updater apply to a web answer: object members, and
// dotted version texts taken apart and compared.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace talk_base {

// Only a null or object value has members; false when key is not one.
bool JsonObjectMember(const Json::Value& value, const std::string& key, Json::Value* member);

// Four dot-separated decimal numbers of at most 9 digits (no int overflows) and nothing
// else: what a version given by a server or on a command line must be.
bool IsVersionText(const std::string& text);
// Cuts the text at "." and converts each piece as atoi does; true once count integers are
// filled, false when the text has fewer pieces (those found are filled).
bool ParseVersionParts(const std::string& text, int count, int* parts);
// The first differing part decides (a[i] - b[i]); 0 when all count parts are equal.
int CompareVersionParts(const int* a, const int* b, int count);

}  // namespace talk_base
