// What the update server answers, read as the programs read it: one text is taken both as
// the client's version answer and as the updater's list. A version the client takes is
// one the updater accepts on its command line and splits into the same four numbers; a
// list the updater takes names only paths inside its "update" folder, as many as it counts.
// Whatever the reader accepts, written out and read again, is the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <json/value.h>

#include "app/shell/OrvaneVersion.h"
#include "talk_base/base/logging.h"
#include "talk_base/http/http_answers.h"
#include "talk_base/http/json_text.h"
#include "updater/UpdaterMain.h"
#include "updater/update_list.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void CheckReader(const Json::Value& root) {
  const std::string written = talk_base::WriteJson(root);
  Json::Value again;
  if (!talk_base::ParseJson(written, &again) || again != root) Fail("written JSON did not read back the same", written);
}

void CheckVersion(const std::string& version, const Json::Value& root) {
  if (!root.isObject() || !root["version"].isString() || root["version"].asString() != version) {
    Fail("the version is not the answer's version text", version);
  }
  if (!talk_base::IsVersionText(version)) {
    Fail("a version the updater would refuse", version);
  }
  int client[4] = {-1, -1, -1, -1};
  int updater[4] = {-1, -1, -1, -1};
  if (!talk_base::ParseVersionParts(version, 4, client) || !updater::SplitVersion(version, updater)) {
    Fail("a version without four parts", version);
  }
  std::string rebuilt;
  for (int i = 0; i < 4; ++i) {
    if (client[i] != updater[i] || client[i] < 0) Fail("the client and the updater read different numbers", version);
    rebuilt += (i == 0 ? "" : ".") + std::to_string(client[i]);
  }
  if (OrvaneVersion::CompareVersion(rebuilt, version) != 0) Fail("a version unlike its own numbers", version);
}

// Joined to the installation's "update" folder, the path stays below it.
void CheckListPath(const std::string& path) {
  const std::filesystem::path folder("/install/update");
  const std::filesystem::path joined = (folder / path).lexically_normal();
  const std::filesystem::path inside = joined.lexically_relative(folder);
  if (!updater::IsSafeListPath(path) || std::filesystem::path(path).is_absolute() || inside.empty() ||
      *inside.begin() == ".." || *inside.begin() == "." || inside != std::filesystem::path(path)) {
    Fail("the list names a path outside the update folder", path);
  }
}

void CheckList(const platform::Result<updater::UpdateList>& list, bool parsed) {
  if (!list.ok()) return;
  if (!parsed) Fail("a list from text that is no JSON", "");
  if (list->files.size() != list->file_count) Fail("the list counts other than it lists", "");
  if (!list->offered && !list->files.empty()) Fail("files from a list that offers no update", "");
  for (const updater::UpdateFile& file : list->files) CheckListPath(file.path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Json::Value root;
  const bool parsed = talk_base::ParseJson(body, &root);
  if (parsed) CheckReader(root);

  const std::string version = OrvaneVersion::VersionFromAnswer(body);
  if (!version.empty()) {
    if (!parsed) Fail("a version from text that is no JSON", version);
    CheckVersion(version, root);
  }
  CheckList(updater::ReadUpdateList(body), parsed);
  return 0;
}
