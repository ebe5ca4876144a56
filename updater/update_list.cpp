/*
 * Reads the update server's JSON list into an UpdateList: small readers turn members into numbers,
 * strings and arrays, ReadUpdateList reads the totals and each file, and IsSafeListPath and the
 * count check decide whether the whole list is refused.
 */
#include "updater/update_list.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <json/value.h>

#include "platform/relative_path.h"
#include "talk_base/http/http_answers.h"
#include "talk_base/http/json_text.h"

namespace updater {

bool JsonGetMember(const Json::Value& value, const std::string& key, Json::Value* out) {
  return talk_base::JsonObjectMember(value, key, out);
}

bool JsonToUInt(const Json::Value& value, std::uint32_t* out) {
  // Each JSON type has its own reading; objects and arrays fall to the default and fail.
  switch (value.type()) {
    case Json::nullValue:
      *out = 0;
      return true;
    case Json::booleanValue:
      *out = value.asBool() ? 1 : 0;
      return true;
    case Json::intValue:
      // Values above 4294967295 are refused rather than wrapped.
      if (value.asLargestInt() < 0 || value.asLargestInt() > 0xFFFFFFFFll) return false;
      *out = static_cast<std::uint32_t>(value.asLargestInt());
      return true;
    case Json::uintValue:
      if (value.asLargestUInt() > 0xFFFFFFFFull) return false;
      *out = static_cast<std::uint32_t>(value.asLargestUInt());
      return true;
    case Json::realValue: {
      const double d = value.asDouble();
      // The negated range also refuses NaN, whose comparisons are all false; 3.7 reads as 3.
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
      // Success needs the whole text read as decimal: "12" gives 12, while "12a" stops at 'a' and
      // "" reads nothing, so both give false.
      return !text.empty() && *end == '\0' && errno != ERANGE && number <= 0xFFFFFFFFul;
    }
    default:
      return false;
  }
}

bool JsonToString(const Json::Value& value, std::string* out) { return talk_base::JsonValueToString(value, out); }

bool JsonToArray(const Json::Value& value, std::vector<Json::Value>* out) {
  // A null member adds no elements, as if the list named no files.
  if (value.isNull()) return true;
  if (!value.isArray()) return false;
  for (const Json::Value& element : value) out->push_back(element);
  return true;
}

bool IsSafeListPath(const std::string& path) {
  // The list is ours, written with '/': a '\' there is a damaged or foreign list.
  if (path.find('\\') != std::string::npos) return false;
  platform::Result<std::string> checked = platform::CheckRelativePath(path);
  // The checked form must equal the path itself, so a path the check would rewrite is refused just
  // as one it rejects.
  return checked.ok() && checked.value() == path;
}

platform::Result<UpdateList> ReadUpdateList(std::string_view body) {
  Json::Value root;
  std::string errors;
  if (!talk_base::ParseJson(body, &root, &errors)) {
    return platform::Status::Error("the update list is not JSON: " + errors);
  }
  UpdateList list;
  Json::Value member;
  std::uint32_t status = 0;
  // A missing "status" leaves 0, so that list offers nothing.
  if (JsonGetMember(root, "status", &member)) JsonToUInt(member, &status);
  if (status != 1) return list;  // no update for this version
  list.offered = true;
  if (JsonGetMember(root, "policy", &member)) JsonToUInt(member, &list.policy);
  if (JsonGetMember(root, "filesize", &member)) JsonToUInt(member, &list.file_size);
  if (JsonGetMember(root, "filecount", &member)) JsonToUInt(member, &list.file_count);
  std::vector<Json::Value> elements;
  if (JsonGetMember(root, "files", &member)) JsonToArray(member, &elements);
  for (const Json::Value& element : elements) {
    UpdateFile file;
    if (JsonGetMember(element, "path", &member)) JsonToString(member, &file.path);
    if (JsonGetMember(element, "md5", &member)) JsonToString(member, &file.md5);
    // One unsafe path refuses the whole list, so no file of it is downloaded.
    if (!IsSafeListPath(file.path)) {
      return platform::Status::Error("the update list names a path outside the update folder: " + file.path);
    }
    list.files.push_back(std::move(file));
  }
  // A missing "filecount" stays 0, so a list naming any file without a count is refused; a
  // filecount of 3 with two files listed is refused too.
  if (list.file_count != list.files.size()) {
    // The round's end and its percentage rest on the count: a wrong one would never end
    // or divide by zero.
    return platform::Status::Error("the update list counts " + std::to_string(list.file_count) + " files but lists " +
                                   std::to_string(list.files.size()));
  }
  return list;
}

}  // namespace updater
