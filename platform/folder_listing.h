// One listing of a folder's entries at a time, "." and ".." included, as the system's
// find calls hand them out. Entries are described without following symbolic links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Status.h"
#include "platform/files.h"

namespace platform {

class FolderListing {
 public:
  FolderListing();
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // Closes a listing still open and opens the folder; a symbolic link is not followed.
  // On success the first entry is current.
  Status Open(const std::string& folder);
  // Moves to the next entry; false after the last one.
  bool Next();
  void Close();

  const std::string& Name() const { return name_; }
  // The current entry described without following it; a vanished entry reads as Other.
  const FileInfo& Info() const { return info_; }

 private:
  bool ReadEntry();

  struct Handle;
  std::unique_ptr<Handle> handle_;  // null when no listing is open
  std::string name_;
  FileInfo info_;
};

}  // namespace platform
