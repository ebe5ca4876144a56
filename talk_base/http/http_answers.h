// What the version check applies to a web answer: JSON values as text, object members,
// and dotted version texts taken apart and compared.
#pragma once

#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace talk_base {

// A whole JSON text into root; false, with the reader's words in errors when given, for
// text that is no JSON or nests deeper than the reader goes (where jsoncpp throws: a
// server's answer must never end the program).
bool ParseJson(std::string_view text, Json::Value* root, std::string* errors = nullptr);
// Strings, booleans ("true"/"false"), integers and reals as text; false (text unchanged)
// for null, arrays and objects.
bool JsonValueToString(const Json::Value& value, std::string* text);
// Only a null or object value has members; false when key is not one.
bool JsonObjectMember(const Json::Value& value, const std::string& key, Json::Value* member);

// Cuts the text at "." and converts each piece as atoi does; true once count integers are
// filled, false when the text has fewer pieces (those found are filled).
bool ParseVersionParts(const std::string& text, int count, int* parts);
// The first differing part decides (a[i] - b[i]); 0 when all count parts are equal.
int CompareVersionParts(const int* a, const int* b, int count);

}  // namespace talk_base
