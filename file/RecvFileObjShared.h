// What the files of the receive object share: the folder helpers that both the start of a
// receive and the making of its file use.
#pragma once

#include <string>

#include "platform/error_numbers.h"
#include "platform/files.h"

namespace recv_file {

inline bool Exists(const std::string& path) { return platform::LinkInfo(path).ok(); }

// Makes the folder and every missing parent.
inline platform::Status MakeFolders(const std::string& folder) {
  if (folder.empty() || Exists(folder)) return platform::Status();
  const std::size_t cut = folder.find_last_of('/');
  if (cut != std::string::npos && cut > 0) {
    platform::Status parent = MakeFolders(folder.substr(0, cut));
    if (!parent.ok()) return parent;
  }
  platform::Status made = platform::MakeFolder(folder);
  if (!made.ok() && made.code() != platform::kErrorAlreadyExists && made.code() != platform::kErrorFileExists) return made;
  return platform::Status();
}

}  // namespace recv_file
