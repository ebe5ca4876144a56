// JSON text in and out, one way for the whole program: one reader configuration with one
// depth limit, one compact writer, and one text form for scalars.
#pragma once

#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace talk_base {

// How deep values may nest, the root being at depth 1 and a member or element one deeper
// than its container: deep enough for any answer or script data, while reading, copying,
// freeing and turning a value into Lua tables recurse once per level on the C stack (and
// take two Lua stack slots a level, far below what a Lua C function may claim).
inline constexpr int kMaxJsonDepth = 1000;

// A whole JSON text into root; comments are allowed and dropped. False, with the reader's
// words in errors when given, for text that is no JSON or nests deeper than kMaxJsonDepth
// (where jsoncpp throws: text from outside must never end the program).
bool ParseJson(std::string_view text, Json::Value* root, std::string* errors = nullptr);
// Compact JSON, UTF-8 kept as it is. Reals carry 17 significant digits and a ".0" when
// integral (0.1 -> 0.10000000000000001, 3.0 -> 3.0), so they read back to the same double.
std::string WriteJson(const Json::Value& value);
// A string as it is; booleans, integers and reals as WriteJson writes them; false (text
// unchanged) for null, arrays and objects.
bool JsonValueToString(const Json::Value& value, std::string* text);

}  // namespace talk_base
