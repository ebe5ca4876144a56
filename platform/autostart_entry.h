// Starting a program with the user's session: one XDG autostart desktop file per entry,
// <folder>/<name>.desktop, whose Exec line runs the program's full path.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

class AutostartEntries {
 public:
  explicit AutostartEntries(std::string folder);
  // $XDG_CONFIG_HOME/autostart when that is absolute, else ~/.config/autostart.
  static std::string DefaultFolder();

  // Writes the entry whole through a temporary file, creating the folder (0700) when
  // missing. Names that are not a plain file name, and programs with control characters
  // in their paths, are refused with kErrorInvalidName.
  Status Set(std::string_view name, std::string_view program_path);
  // The program path of the entry; kErrorFileNotFound when there is none, kErrorInvalidName
  // when the file is not one of ours (no Exec line holding one quoted path).
  Result<std::string> Get(std::string_view name) const;
  // kErrorFileNotFound when there is no entry.
  Status Remove(std::string_view name);

  std::string EntryPath(std::string_view name) const;

 private:
  std::string folder_;
};

}  // namespace platform
