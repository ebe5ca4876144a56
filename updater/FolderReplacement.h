// Puts the files of a new version's folder in place over the installation so that a
// failure half-way can be undone: each replaced file is kept aside until Commit, and
// Rollback removes what was put in place and brings the kept files back.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace updater {

// Used on one thread (the updater's).
class FolderReplacement {
 public:
  // on_file hears each file's name before it is copied (the prompt).
  explicit FolderReplacement(std::function<void(const std::string&)> on_file = {});
  ~FolderReplacement();  // neither commits nor rolls back
  FolderReplacement(const FolderReplacement&) = delete;
  FolderReplacement& operator=(const FolderReplacement&) = delete;

  // Copies the tree below source over destination (both folders ending in "/"), in name
  // order. Stops at the first failure and returns false; what was done stays recorded.
  bool CopyFolder(const std::string& source, const std::string& destination);
  // Forgets the kept old files (removing them).
  void Commit();
  // Undoes every step, newest first; true when everything was put back.
  bool Rollback();

 private:
  struct Step {
    enum Kind { kNewFolder, kNewFile, kReplacedFile } kind;
    std::string path;     // what was created or replaced
    std::string kept;     // kReplacedFile: where the old file waits
  };
  bool CopyFile(const std::string& from, const std::string& to);

  std::function<void(const std::string&)> on_file_;
  std::vector<Step> steps_;
};

}  // namespace updater
