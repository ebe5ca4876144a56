/*
 * Closes any previous listing, then opens the folder by its absolute path; false when resolving or
 * opening fails.
 */
#include "talk_base/files/FolderIterator.h"

#include "platform/files.h"

namespace talk_base {

bool FolderIterator::Iterate(const PathName& folder) {
  listing_.Close();
  platform::Result<std::string> full = platform::AbsolutePath(folder.FullPath());
  if (!full.ok()) return false;
  folder_ = *full;
  return listing_.Open(folder_).ok();
}

}  // namespace talk_base
