// Recursive removal and copy of folder contents that never follow a symbolic link: a link
// inside the tree is removed or re-created as a link, never entered. The walk works on
// open folder handles, so a folder swapped for a link half-way is not entered either.
#pragma once

#include <functional>
#include <string>

#include "platform/Status.h"

namespace platform {

enum class TreeStep { RemoveFile, RemoveFolder, CopyFile, CopyLink, MakeFolder };
// Told of each step before it is taken, with the entry's full path (folders end in '/').
using TreeVisitor = std::function<void(TreeStep step, const std::string& path)>;

// Removes everything inside the folder, depth first. A failing entry makes the result an
// error (the first one seen) and the walk goes on. A folder that cannot be opened,
// a link among them, counts as emptied.
Status RemoveFolderContents(const std::string& folder, const TreeVisitor& visit);
// Copies everything inside `from` into the existing folder `to`: files with their bytes,
// permission bits and modification time, never replacing a file; links as links; other
// kinds (pipes, devices) are refused. A failing entry makes the result an error and the
// walk goes on.
Status CopyFolderContents(const std::string& from, const std::string& to, const TreeVisitor& visit);

}  // namespace platform
