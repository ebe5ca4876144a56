// Readers of the update list's JSON, and the check that keeps every listed path inside
// the installation's "update" folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace updater {

bool JsonGetMember(const Json::Value& value, const std::string& key, Json::Value* out);
// Non-negative numbers (reals truncated), strings read as strtoul reads them, null as 0,
// booleans as 0 or 1; false for the rest.
bool JsonToUInt(const Json::Value& value, std::uint32_t* out);
bool JsonToString(const Json::Value& value, std::string* out);
bool JsonToArray(const Json::Value& value, std::vector<Json::Value>* out);

// A relative path of "/"-separated names: not empty, no empty, "." or ".." name, no "\"
// and no NUL, so that joined to a folder it names something inside that folder.
bool IsSafeListPath(const std::string& path);
// Four dot-separated decimal numbers and nothing else.
bool IsVersionText(const std::string& text);

}  // namespace updater
