#include "updater/update_list.h"

#include <cerrno>
#include <cstdlib>
#include <regex>

#include <json/value.h>

#include "platform/relative_path.h"
#include "talk_base/http/http_answers.h"

namespace updater {

bool JsonGetMember(const Json::Value& value, const std::string& key, Json::Value* out) {
  return talk_base::JsonObjectMember(value, key, out);
}

bool JsonToUInt(const Json::Value& value, std::uint32_t* out) {
  switch (value.type()) {
    case Json::nullValue:
      *out = 0;
      return true;
    case Json::booleanValue:
      *out = value.asBool() ? 1 : 0;
      return true;
    case Json::intValue:
      if (value.asLargestInt() < 0 || value.asLargestInt() > 0xFFFFFFFFll) return false;
      *out = static_cast<std::uint32_t>(value.asLargestInt());
      return true;
    case Json::uintValue:
      if (value.asLargestUInt() > 0xFFFFFFFFull) return false;
      *out = static_cast<std::uint32_t>(value.asLargestUInt());
      return true;
    case Json::realValue: {
      const double d = value.asDouble();
      if (!(d >= 0 && d <= 4294967295.0)) return false;
      *out = static_cast<std::uint32_t>(d);
      return true;
    }
    case Json::stringValue: {
      const std::string text = value.asString();
      char* end = nullptr;
      errno = 0;
      const unsigned long number = std::strtoul(text.c_str(), &end, 10);
      *out = static_cast<std::uint32_t>(number);
      return !text.empty() && *end == '\0' && errno != ERANGE && number <= 0xFFFFFFFFul;
    }
    default:
      return false;
  }
}

bool JsonToString(const Json::Value& value, std::string* out) { return talk_base::JsonValueToString(value, out); }

bool JsonToArray(const Json::Value& value, std::vector<Json::Value>* out) {
  if (value.isNull()) return true;
  if (!value.isArray()) return false;
  for (const Json::Value& element : value) out->push_back(element);
  return true;
}

bool IsSafeListPath(const std::string& path) {
  // The list is ours, written with '/': a '\' there is a damaged or foreign list.
  if (path.find('\\') != std::string::npos) return false;
  platform::Result<std::string> checked = platform::CheckRelativePath(path);
  return checked.ok() && checked.value() == path;
}

bool IsVersionText(const std::string& text) {
  static const std::regex kVersion("[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}");
  return std::regex_match(text, kVersion);
}

}  // namespace updater
