/*
 * Reads single jsoncpp values for callers: a scalar turned into text, or one member copied out of
 * an object.
 */
#include "ovjson/json_values.h"

#include <sstream>

#include <json/value.h>

namespace ovjson {

bool JsonValueToString(const Json::Value& value, std::string* text) {
  switch (value.type()) {
    case Json::stringValue:
      *text = value.asString();
      return true;
    case Json::booleanValue:
      *text = value.asBool() ? "true" : "false";
      return true;
    case Json::intValue:
      *text = std::to_string(value.asLargestInt());
      return true;
    case Json::uintValue:
      *text = std::to_string(value.asLargestUInt());
      return true;
    case Json::realValue: {
      // Default stream formatting keeps six significant digits, so 3.14159265 becomes 3.14159.
      std::ostringstream out;
      out << value.asDouble();
      *text = out.str();
      return true;
    }
    default:
      return false;
  }
}

bool JsonObjectMember(const Json::Value& value, const std::string& key, Json::Value* member) {
  // A null value passes this check but has no members, so it ends false at the next one.
  if (!value.isNull() && !value.isObject()) return false;
  if (!value.isMember(key)) return false;
  *member = value[key];
  return true;
}

}  // namespace ovjson
