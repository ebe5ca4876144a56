// One folder listing at a time, "." and ".." included. Entries are described without
// following symbolic links: a link to a folder is not a folder here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/folder_listing.h"
#include "talk_base/files/PathName.h"

namespace talk_base {

class FolderIterator {
 public:
  FolderIterator() = default;
  virtual ~FolderIterator() = default;
  FolderIterator(const FolderIterator&) = delete;
  FolderIterator& operator=(const FolderIterator&) = delete;

  // Closes a listing still open and lists the folder; true with the first entry current.
  virtual bool Iterate(const PathName& folder);
  virtual bool Next() { return listing_.Next(); }
  virtual bool IsFolder() const { return listing_.Info().kind == platform::FileKind::Folder; }
  virtual std::string Name() const { return listing_.Name(); }
  virtual std::uint64_t FileSize() const { return listing_.Info().size; }
  virtual std::int64_t ModifiedSeconds() const { return listing_.Info().modified_s; }

 private:
  std::string folder_;  // full path of the folder listed
  platform::FolderListing listing_;
};

}  // namespace talk_base
