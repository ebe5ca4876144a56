/*
 * Copies a new version's folder tree over an installation and records each change as a step, so
 * the copy can be undone. CopyFolder lists a folder, sorts the entries, and recurses into each
 * subfolder, creating it if it is missing. For each file it calls CopyFile, which first moves any
 * existing file aside under a kept name and then copies the new file in. Commit deletes the kept
 * files, while Rollback walks the steps newest first, removing what was added and moving the kept
 * files back. The step list is the only state these calls share, and both Commit and Rollback
 * leave it empty.
 */
#include "updater/FolderReplacement.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "talk_base/base/logging.h"

namespace updater {

namespace {

constexpr const char* kKeptSuffix = ".orvane-old";

}  // namespace

FolderReplacement::FolderReplacement(std::function<void(const std::string&)> on_file) : on_file_(std::move(on_file)) {}

FolderReplacement::~FolderReplacement() = default;

bool FolderReplacement::CopyFolder(const std::string& source, const std::string& destination) {
  struct Entry {
    std::string name;
    platform::FileKind kind;
  };
  std::vector<Entry> entries;
  platform::FolderListing listing;
  // source ends in "/", which is removed for listing but kept for joining names below.
  if (!listing.Open(platform::WithoutTrailingSlash(source)).ok()) {
    LOG(LS_ERROR) << "cannot list " << source;
    return false;
  }
  do {
    // The loop is a do-while, so the entry Open lands on is read before Next is called.
    if (listing.Name() != "." && listing.Name() != "..") entries.push_back({listing.Name(), listing.Info().kind});
  } while (listing.Next());
  listing.Close();
  // Name order, so that a run is the same on every machine.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& entry : entries) {
    const std::string from = source + entry.name;
    const std::string to = destination + entry.name;
    bool ok = false;
    if (entry.kind == platform::FileKind::Folder) {
      auto info = platform::LinkInfo(to);
      // An existing folder at the target is reused and not recorded, so Rollback leaves it in
      // place; anything else already there fails the copy.
      if (!info.ok()) {
        ok = platform::MakeFolder(to).ok();
        // The folder is recorded before recursing, so its contents come later in steps_ and are
        // undone before it.
        if (ok) steps_.push_back({Step::kNewFolder, to, {}});
      } else {
        ok = info->kind == platform::FileKind::Folder;
      }
      ok = ok && CopyFolder(from + "/", to + "/");
      LOG(LS_INFO) << "Copy folder: " << from << "=======>" << to << " result " << ok;
    } else if (entry.kind == platform::FileKind::File) {
      if (on_file_) on_file_(entry.name);
      ok = CopyFile(from, to);
      LOG(LS_INFO) << "Copy file: " << from << "=======>" << to << " result " << ok;
    } else {
      LOG(LS_ERROR) << "not a file or folder, not installed: " << from;  // links are never followed
    }
    // The first failure stops the whole tree, and the steps done so far stay for Rollback.
    if (!ok) return false;
  }
  return true;
}

bool FolderReplacement::CopyFile(const std::string& from, const std::string& to) {
  auto info = platform::LinkInfo(to);
  if (info.ok()) {
    if (info->kind != platform::FileKind::File) return false;  // only a file gives way to a file  // a folder never gives way to a file
    const std::string kept = to + kKeptSuffix;
    (void)platform::RemoveFile(kept);  // left by an update that died half-way
    // The move refuses to overwrite, which is why the leftover was removed first.
    if (!platform::MoveNoReplace(to, kept).ok()) return false;
    steps_.push_back({Step::kReplacedFile, to, kept});
  } else {
    // The step is recorded before copying, so Rollback also removes a file that was only half
    // written.
    steps_.push_back({Step::kNewFile, to, {}});
  }
  return platform::CopyFileNoReplace(from, to).ok();
}

void FolderReplacement::Commit() {
  for (const Step& step : steps_) {
    if (step.kind == Step::kReplacedFile) (void)platform::RemoveFile(step.kept);
  }
  steps_.clear();
}

bool FolderReplacement::Rollback() {
  bool all = true;
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    switch (it->kind) {
      case Step::kNewFolder:
        // The call stands left of &&, so it still runs after an earlier failure.
        all = platform::RemoveFolder(it->path).ok() && all;
        break;
      case Step::kNewFile:
        (void)platform::RemoveFile(it->path);
        break;
      case Step::kReplacedFile:
        (void)platform::RemoveFile(it->path);
        all = platform::MoveNoReplace(it->kept, it->path).ok() && all;
        break;
    }
  }
  if (!all) LOG(LS_ERROR) << "the installation could not be put back whole";
  steps_.clear();
  return all;
}

}  // namespace updater
