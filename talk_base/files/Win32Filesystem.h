// The process-wide file-system service: folders, file streams, owner-only files, deletion,
// moves and copies, tests, temporary and program folders, free space. The name is the
// one every caller knows; underneath it works on POSIX calls. Paths are made absolute
// with '\' read as '/' and "." and ".." resolved by text before any call. Recursive
// deletion and copying never follow a symbolic link, and nothing here replaces a file
// that exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "talk_base/files/FolderIterator.h"
#include "talk_base/files/PathName.h"
#include "talk_base/stream/StdioFileStream.h"

namespace talk_base {

class Win32Filesystem {
 public:
  // Created on first use, never destroyed.
  static Win32Filesystem* Default();

  Win32Filesystem() = default;
  virtual ~Win32Filesystem() = default;
  Win32Filesystem(const Win32Filesystem&) = delete;
  Win32Filesystem& operator=(const Win32Filesystem&) = delete;

  virtual std::unique_ptr<FolderIterator> NewFolderIterator();
  // Null when the open fails.
  virtual std::unique_ptr<StdioFileStream> OpenFile(const PathName& path, const char* mode);
  // A new empty file only this user may read or write (mode 0600); fails when it exists.
  virtual bool CreateOwnerOnlyFile(const PathName& path);
  virtual bool DeleteFile(const PathName& path);
  virtual bool RemoveEmptyFolder(const PathName& folder);
  virtual bool DeleteFolderContents(const PathName& folder);
  virtual bool DeleteFolderAndContents(const PathName& folder);
  // Creates the folder and every missing parent; false for a path with a file name.
  virtual bool CreateFolder(const PathName& path);
  // Copies and then deletes when the target is on another file system.
  virtual bool MoveFolder(const PathName& from, const PathName& to);
  virtual bool MoveFile(const PathName& from, const PathName& to);
  // Never replaces an existing target.
  virtual bool CopyFile(const PathName& from, const PathName& to);
  virtual bool IsFolder(const PathName& path);
  virtual bool IsFile(const PathName& path);
  // True only when the lookup says the file or a folder on its way is missing.
  virtual bool IsAbsent(const PathName& path);
  virtual bool IsUnderTemporaryFolder(const PathName& path);
  // The temporary folder, with the sub-folder (or null) added; created when asked.
  virtual bool GetTemporaryFolder(PathName* path, bool create, const char* subfolder);
  // A new unique file "<prefix>XXXXXX.tmp" made in the folder; empty text on failure.
  virtual std::string MakeTempFileName(const PathName& folder, const std::string& prefix);
  virtual bool GetFileSize(const PathName& path, std::uint64_t* size);
  // which: 0 creation, 1 last write, 2 last access; seconds since 1970.
  virtual bool GetFileTimeSeconds(const PathName& path, int which, std::int64_t* seconds);
  virtual bool GetAppPathname(PathName* path);
  // Per-user: the config home; else the data folder shared by every user. Created.
  virtual bool GetDataFolder(PathName* path, bool per_user);
  // A private folder of this user under the temporary folder, named after the program.
  virtual bool GetProgramTempFolder(PathName* path);
  // Bytes available to the caller on the file system that holds the path's folder.
  virtual bool GetFreeSpace(const PathName& path, std::uint64_t* bytes);
  virtual PathName GetCurrentFolder();

  bool CopyFolderTree(const PathName& from, const PathName& to);

 private:
  std::string organisation_name_;  // empty: nothing in the system sets them
  std::string application_name_;
};

}  // namespace talk_base
