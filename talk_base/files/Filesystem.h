// Static front ends of the default file-system service, the way most callers reach it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "talk_base/files/Win32Filesystem.h"

namespace talk_base {

// Every static here goes to the one instance from Win32Filesystem::Default(). Because its methods
// are virtual, a caller holding its own Win32Filesystem object gets its overrides, and these
// statics never do.
class Filesystem {
 public:
  static bool DeleteFile(const PathName& path) { return Win32Filesystem::Default()->DeleteFile(path); }
  static bool IsFile(const PathName& path) { return Win32Filesystem::Default()->IsFile(path); }
  static bool IsFolder(const PathName& path) { return Win32Filesystem::Default()->IsFolder(path); }
  static bool IsAbsent(const PathName& path) { return Win32Filesystem::Default()->IsAbsent(path); }
  // With create false this only fills path and returns true. With create true the result is that
  // of CreateFolder on the filled path.
  static bool GetTemporaryFolder(PathName* path, bool create, const char* subfolder) {
    return Win32Filesystem::Default()->GetTemporaryFolder(path, create, subfolder);
  }
  static std::string MakeTempFileName(const PathName& folder, const std::string& prefix) {
    return Win32Filesystem::Default()->MakeTempFileName(folder, prefix);
  }
  static bool CreateFolder(const PathName& path) { return Win32Filesystem::Default()->CreateFolder(path); }
  static bool GetAppPathname(PathName* path) { return Win32Filesystem::Default()->GetAppPathname(path); }
  static bool CopyFile(const PathName& from, const PathName& to) {
    return Win32Filesystem::Default()->CopyFile(from, to);
  }
  static bool GetProgramTempFolder(PathName* path) { return Win32Filesystem::Default()->GetProgramTempFolder(path); }
  // Tries to remove the folder even when emptying it failed, and reports true only when both steps
  // succeed.
  static bool DeleteFolderAndContents(const PathName& folder) {
    return Win32Filesystem::Default()->DeleteFolderAndContents(folder);
  }
  static std::unique_ptr<FolderIterator> NewFolderIterator() {
    return Win32Filesystem::Default()->NewFolderIterator();
  }
  // Null when the stream cannot be opened with the given mode.
  static std::unique_ptr<StdioFileStream> OpenFile(const PathName& path, const char* mode) {
    return Win32Filesystem::Default()->OpenFile(path, mode);
  }
};

}  // namespace talk_base
