// Single-file operations on POSIX paths, with errors as Windows numbers: attribute
// lookup, folders, removal, moves and copies that never replace what exists, files
// created anew, unique temporary files and free space.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Status.h"

namespace platform {

enum class FileKind { File, Folder, Link, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::int64_t created_s = 0;  // birth time where the file system keeps one, else the change time
  std::int64_t modified_s = 0;
  std::int64_t accessed_s = 0;
  std::uint32_t owner_uid = 0;
  std::uint32_t mode = 0;  // permission bits
};

// Follows symbolic links, as the system's attribute lookup does. A missing file gives
// kErrorFileNotFound, a missing or non-folder parent kErrorPathNotFound.
Result<FileInfo> PathInfo(const std::string& path);
// Does not follow a final symbolic link: a link reports FileKind::Link.
Result<FileInfo> LinkInfo(const std::string& path);

// One level; the parent must exist. Mode 0777 less the umask.
Status MakeFolder(const std::string& path);
// A folder only this user can reach: made with mode 0700 when missing, and refused unless
// it is a real folder (not a link) owned by this user that no one else may write into.
// For folders under a temporary folder that other users share.
Status MakePrivateFolder(const std::string& path);
Status RemoveFile(const std::string& path);
Status RemoveFolder(const std::string& path);  // empty folders only
// Lets its owner run the file (a program fetched or unpacked by the system): mode 0700.
Status MakeOwnerExecutable(const std::string& path);
// Renames; fails with kErrorAlreadyExists when the target exists, with
// kErrorNotSameDevice across file systems.
Status MoveNoReplace(const std::string& from, const std::string& to);
// Copies the bytes, permission bits and modification time; fails when the target exists
// and removes a partly written target.
Status CopyFileNoReplace(const std::string& from, const std::string& to);
// Copies the bytes between two open descriptors until the input ends.
Status CopyDescriptorContents(int in, int out);
// Creates an empty file that must not exist yet (O_EXCL), with the given permission bits.
Status CreateNewFile(const std::string& path, unsigned mode);
// Creates "<folder><prefix>XXXXXX.tmp" anew with mode 0600 and returns its path.
Result<std::string> CreateTempFile(const std::string& folder, const std::string& prefix);
// Bytes available to an unprivileged caller on the file system holding the path.
Result<std::uint64_t> FreeSpace(const std::string& path);
Result<std::string> CurrentFolder();
// Size of an open file, by its descriptor.
Result<std::uint64_t> DescriptorSize(int fd);
// Whether the path (a final link not followed) still names the file open on fd: a lock
// file its holder removed meanwhile does not.
bool PathNamesDescriptor(const std::string& path, int fd);
// The path less trailing '/' ("/" stays): a trailing '/' would make the kernel follow a
// final symbolic link even where we ask it not to.
std::string WithoutTrailingSlash(const std::string& path);
// Absolute form of a path: '\' read as '/', made absolute against the current folder,
// "." and ".." resolved by text (links are not looked at). A trailing '/' is kept.
Result<std::string> AbsolutePath(const std::string& path);

}  // namespace platform
