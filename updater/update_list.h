// The update list's JSON, its readers, and the check that keeps every listed path inside
// the installation's "update" folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace Json {
class Value;
}

namespace updater {

struct UpdateFile {
  std::string md5;   // as in the list
  std::string path;  // below the server's and the installation's "update/"
  bool checked = false;
};

struct UpdateList {
  bool offered = false;  // "status" was 1: the numbers and the files were read
  std::uint32_t policy = 0;
  std::uint32_t file_size = 0;
  std::uint32_t file_count = 0;  // as many as files once the list is accepted
  std::vector<UpdateFile> files;
};

// The update server's list for this version; nothing offered when its "status" is not 1.
// An error for a list that cannot be trusted to say what to install: no JSON, a path
// outside the update folder, or a count other than the files listed.
platform::Result<UpdateList> ReadUpdateList(std::string_view body);

bool JsonGetMember(const Json::Value& value, const std::string& key, Json::Value* out);
// Non-negative numbers (reals truncated), strings read as strtoul reads them, null as 0,
// booleans as 0 or 1; false for the rest.
bool JsonToUInt(const Json::Value& value, std::uint32_t* out);
bool JsonToString(const Json::Value& value, std::string* out);
bool JsonToArray(const Json::Value& value, std::vector<Json::Value>* out);

// A relative path of "/"-separated names: not empty, no empty, "." or ".." name, no "\"
// and no NUL, so that joined to a folder it names something inside that folder.
bool IsSafeListPath(const std::string& path);

}  // namespace updater
