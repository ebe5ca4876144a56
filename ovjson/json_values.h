// jsoncpp values read the way the web answers need them: scalars as text and object
// members. For the JSON module and the updater, which link jsoncpp themselves.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace ovjson {

// Strings, booleans ("true"/"false"), integers and reals as text; false (text unchanged)
// for null, arrays and objects.
bool JsonValueToString(const Json::Value& value, std::string* text);
// Only a null or object value has members; false when key is not one.
bool JsonObjectMember(const Json::Value& value, const std::string& key, Json::Value* member);

}  // namespace ovjson
