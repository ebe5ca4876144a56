#include "talk_base/files/unique_file.h"

#include <cstdio>

#include "platform/error_numbers.h"
#include "platform/files.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/Win32Filesystem.h"

namespace talk_base {
namespace {

constexpr unsigned kMaxRenamings = 100;

// Tries the current name; true when it is ours now. `taken` tells a name in use from a
// failure that no other name would mend.
bool TryName(Win32Filesystem* fs, const PathName& path, bool create_empty, bool* taken) {
  if (!create_empty) {
    *taken = !fs->IsAbsent(path);
    return !*taken;
  }
  platform::Result<std::string> full = platform::AbsolutePath(path.FullPath());
  if (!full.ok()) {
    *taken = false;
    return false;
  }
  // Made anew in one step: a file that appears between a test and the open is not overwritten.
  platform::Status made = platform::CreateNewFile(*full, 0666);
  *taken = made.code() == platform::kErrorAlreadyExists;
  return made.ok();
}

}  // namespace

bool CreateUniqueFile(PathName* path, bool create_empty) {
  LOG(LS_INFO) << "Path " << path->FullPath();
  Win32Filesystem* fs = Win32Filesystem::Default();
  if (path->Folder().empty()) {
    PathName temp;
    if (!fs->GetTemporaryFolder(&temp, true, nullptr)) {
      std::fputs("Get temp failed\n", stdout);
      return false;
    }
    path->AssignFolder(temp.Folder());
  }
  if (path->FileName().empty()) {
    const std::string made = fs->MakeTempFileName(*path, "gt");
    if (made.empty()) return false;
    path->AssignPath(made);
    if (!create_empty) fs->DeleteFile(*path);
    return true;
  }
  const std::string base = path->BaseName();
  for (unsigned n = 1;; ++n) {
    bool taken = false;
    if (TryName(fs, *path, create_empty, &taken)) return true;
    if (!taken || n > kMaxRenamings) return false;
    path->AssignBaseName(base + "-" + std::to_string(n));
  }
}

}  // namespace talk_base
