// Finding a free file name for a download: "photo.jpg" taken gives "photo-1.jpg", then
// "photo-2.jpg" and so on.
#pragma once

#include "talk_base/files/PathName.h"

namespace talk_base {

// An empty folder means the temporary folder. An empty file name makes a new "gt" file
// there (kept only when `create_empty`). Otherwise the name itself and then the base names
// "<base>-1" to "<base>-100" are tried; with `create_empty` the chosen file is created anew
// (never over an existing one), else it was free when tested. False when no name was free.
bool CreateUniqueFile(PathName* path, bool create_empty);

}  // namespace talk_base
