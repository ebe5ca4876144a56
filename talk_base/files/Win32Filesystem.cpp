/*
 * Carries out the file-system service on the platform layer. Each method turns its PathName into
 * an absolute path with SystemPath, calls platform functions and folds their Status or Result into
 * a bool, a name or a PathName. Failures become false or empty text, some of them logged with the
 * system error code. CreateFolder recurses up through ParentFolder until it meets a folder that
 * exists. Moves across file systems fall back to copying and then deleting the source.
 */
#include "talk_base/files/Win32Filesystem.h"

#include "platform/error_numbers.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/program_path.h"
#include "talk_base/base/logging.h"

namespace talk_base {
namespace {

// The absolute path every call works on; empty when the current folder is unreadable.
std::string SystemPath(const PathName& path) {
  // An empty PathName has the full path "./", so it resolves to the current folder.
  platform::Result<std::string> full = platform::AbsolutePath(path.FullPath());
  return full.ok() ? *full : std::string();
}

std::string AsFolderText(std::string path) {
  // Empty text stays empty, so a failed SystemPath is still recognisable after this.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Wraps absolute text as a folder-only value so that ParentFolder can walk up it.
PathName FolderValue(const std::string& folder) {
  PathName value;
  value.AssignFolder(folder);
  return value;
}

void LogTreeStep(platform::TreeStep step, const std::string& path) {
  if (step == platform::TreeStep::RemoveFile) LOG(LS_INFO) << "Deleting file " << path;
  if (step == platform::TreeStep::RemoveFolder) LOG(LS_INFO) << "Deleting folder " << path;
}

}  // namespace

Win32Filesystem* Win32Filesystem::Default() {
  // A leaked pointer rather than a static object, so the instance is never destroyed and stays
  // usable by code that runs during static destruction.
  static Win32Filesystem* const instance = new Win32Filesystem();  // lives until the process ends
  return instance;
}

std::unique_ptr<FolderIterator> Win32Filesystem::NewFolderIterator() { return std::make_unique<FolderIterator>(); }

std::unique_ptr<StdioFileStream> Win32Filesystem::OpenFile(const PathName& path, const char* mode) {
  auto stream = std::make_unique<StdioFileStream>();
  if (!stream->Open(path.FullPath(), mode, nullptr)) return nullptr;
  return stream;
}

bool Win32Filesystem::CreateOwnerOnlyFile(const PathName& path) {
  const std::string full = SystemPath(path);
  // A failed resolution is turned into a PathNotFound status so that it reaches the same log line
  // as a failed create.
  platform::Status st = full.empty() ? platform::Status::Error(platform::kErrorPathNotFound, "no path")
                                     : platform::CreateNewFile(full, 0600);
  if (!st.ok()) {
    LOG_E(LS_ERROR, SYSTEM, st.code()) << "CreateFile() failed";
    return false;
  }
  return true;
}

bool Win32Filesystem::DeleteFile(const PathName& path) {
  LOG(LS_INFO) << "Deleting file " << path.FullPath();
  // IsFile accepts any kind but a folder, so only folders are refused before RemoveFile.
  if (!IsFile(path)) return false;
  return platform::RemoveFile(SystemPath(path)).ok();  // removes a link itself, never its target
}

bool Win32Filesystem::RemoveEmptyFolder(const PathName& folder) {
  LOG(LS_INFO) << "Deleting folder " << folder.FullPath();
  const std::string full = SystemPath(folder);
  // The folder text ends in a delimiter, which is stripped before the platform call.
  return !full.empty() && platform::RemoveFolder(platform::WithoutTrailingSlash(full)).ok();
}

bool Win32Filesystem::DeleteFolderContents(const PathName& folder) {
  const std::string full = SystemPath(folder);
  if (full.empty()) return false;
  // LogTreeStep logs each file and folder as it is removed.
  return platform::RemoveFolderContents(AsFolderText(full), LogTreeStep).ok();
}

bool Win32Filesystem::DeleteFolderAndContents(const PathName& folder) {
  // Emptying runs first and its result is kept, so RemoveEmptyFolder is attempted even after a
  // partial failure.
  const bool emptied = DeleteFolderContents(folder);
  return RemoveEmptyFolder(folder) && emptied;
}

bool Win32Filesystem::CreateFolder(const PathName& path) {
  if (!path.FileName().empty()) return false;  // only folder paths are created
  const std::string full = SystemPath(path);
  if (full.empty()) return false;
  platform::Result<platform::FileInfo> info = platform::PathInfo(full);
  // An existing file at the path counts as failure, since no folder can be made there.
  if (info.ok()) return info->kind == platform::FileKind::Folder;
  const int code = info.status().code();
  // Only "not found" errors lead on to creating parents. Any other error, such as a denied lookup,
  // stops here.
  if (code != platform::kErrorFileNotFound && code != platform::kErrorPathNotFound) return false;
  const std::string parent = FolderValue(full).ParentFolder();
  // Example: for "/a/b/c/" the parent is "/a/b/", then "/a/", then "/". The root is shorter than 2
  // characters, so its ParentFolder is empty and the recursion ends there.
  if (!parent.empty() && !CreateFolder(FolderValue(parent))) return false;
  platform::Status made = platform::MakeFolder(platform::WithoutTrailingSlash(full));
  if (made.ok()) return true;
  // Someone else may have made it meanwhile; that is as good.
  return made.code() == platform::kErrorAlreadyExists && IsFolder(path);
}

bool Win32Filesystem::MoveFolder(const PathName& from, const PathName& to) {
  if (!IsFolder(from)) return false;
  LOG(LS_INFO) << "Moving " << from.FullPath() << " to " << to.FullPath();
  platform::Status moved = platform::MoveNoReplace(platform::WithoutTrailingSlash(SystemPath(from)),
                                                   platform::WithoutTrailingSlash(SystemPath(to)));
  if (moved.ok()) return true;
  // If the copy fails the source is untouched. If the later delete fails, both trees remain and
  // false is returned.
  if (moved.code() == platform::kErrorNotSameDevice) {
    return CopyFolderTree(from, to) && DeleteFolderAndContents(from);
  }
  LOG_E(LS_ERROR, SYSTEM, moved.code()) << "Failed to move file";
  return false;
}

bool Win32Filesystem::MoveFile(const PathName& from, const PathName& to) {
  if (!IsFile(from)) return false;
  LOG(LS_INFO) << "Moving " << from.FullPath() << " to " << to.FullPath();
  const std::string source = SystemPath(from);
  platform::Status moved = platform::MoveNoReplace(source, SystemPath(to));
  if (moved.ok()) return true;
  // Any other failure returns false without logging, unlike in MoveFolder.
  if (moved.code() != platform::kErrorNotSameDevice) return false;
  // A file moves across file systems as a copy; the source goes only once the copy stands.
  return platform::CopyFileNoReplace(source, SystemPath(to)).ok() && platform::RemoveFile(source).ok();
}

bool Win32Filesystem::CopyFile(const PathName& from, const PathName& to) {
  const std::string source = SystemPath(from);
  const std::string target = SystemPath(to);
  // Either path failing to resolve refuses the copy before any platform call.
  return !source.empty() && !target.empty() && platform::CopyFileNoReplace(source, target).ok();
}

bool Win32Filesystem::IsFolder(const PathName& path) {
  platform::Result<platform::FileInfo> info = platform::PathInfo(SystemPath(path));
  return info.ok() && info->kind == platform::FileKind::Folder;
}

bool Win32Filesystem::IsFile(const PathName& path) {
  platform::Result<platform::FileInfo> info = platform::PathInfo(SystemPath(path));
  // Any kind other than Folder counts as a file.
  return info.ok() && info->kind != platform::FileKind::Folder;
}

bool Win32Filesystem::IsAbsent(const PathName& path) {
  const std::string full = SystemPath(path);
  if (full.empty()) return false;
  platform::Result<platform::FileInfo> info = platform::PathInfo(full);
  if (info.ok()) return false;
  const int code = info.status().code();
  // A lookup failing for another reason, such as denied access, makes this false even though the
  // path may exist.
  return code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound;
}

bool Win32Filesystem::IsUnderTemporaryFolder(const PathName& path) {
  platform::Result<std::string> temp = platform::AbsolutePath(platform::TemporaryFolder());
  const std::string full = SystemPath(path);
  // A plain text prefix test of the two absolute paths; the path itself is never looked up.
  return temp.ok() && !full.empty() && full.compare(0, temp->size(), *temp) == 0;
}

bool Win32Filesystem::GetTemporaryFolder(PathName* path, bool create, const char* subfolder) {
  const std::string temp = platform::TemporaryFolder();
  *path = PathName();
  path->AssignFolder(temp);
  if (subfolder != nullptr) path->AddSubfolder(subfolder);
  // Without create, the folder is returned whether it exists or not.
  return create ? CreateFolder(*path) : true;
}

std::string Win32Filesystem::MakeTempFileName(const PathName& folder, const std::string& prefix) {
  const std::string full = SystemPath(folder);
  if (full.empty()) return std::string();
  // The platform call creates the file as well, so the returned name is already taken on disk.
  platform::Result<std::string> name = platform::CreateTempFile(AsFolderText(full), prefix);
  return name.ok() ? *name : std::string();
}

bool Win32Filesystem::GetFileSize(const PathName& path, std::uint64_t* size) {
  platform::Result<platform::FileInfo> info = platform::PathInfo(SystemPath(path));
  if (!info.ok()) return false;
  // A null size is allowed and only tests that the path can be looked up.
  if (size) *size = info->size;
  return true;
}

bool Win32Filesystem::GetFileTimeSeconds(const PathName& path, int which, std::int64_t* seconds) {
  // which indexes the three-element times array, so anything outside 0 to 2 is refused first.
  if (which < 0 || which > 2) return false;
  platform::Result<platform::FileInfo> info = platform::PathInfo(SystemPath(path));
  if (!info.ok()) return false;
  const std::int64_t times[] = {info->created_s, info->modified_s, info->accessed_s};
  if (seconds) *seconds = times[which];
  return true;
}

bool Win32Filesystem::GetAppPathname(PathName* path) {
  const std::string program = platform::ProgramPath();
  if (program.empty()) return false;
  // Splits the program path into its folder and its file name.
  path->AssignPath(program);
  return true;
}

bool Win32Filesystem::GetDataFolder(PathName* path, bool per_user) {
  std::string folder = per_user ? platform::ConfigHomeFolder() : platform::SharedDataFolder();
  if (folder.empty()) return false;
  // Each non-empty name adds one more folder level.
  if (!organisation_name_.empty()) folder += organisation_name_ + "/";
  if (!application_name_.empty()) folder += application_name_ + "/";
  *path = PathName();
  path->AssignFolder(folder);
  // The result is that of CreateFolder, so an uncreatable data folder fails this call.
  return CreateFolder(*path);
}

bool Win32Filesystem::GetProgramTempFolder(PathName* path) {
  PathName program;
  if (!GetAppPathname(&program)) return false;
  // /tmp is shared by every user: the folder carries our user id, is made 0700, and is
  // refused when someone else made it or made it a link.
  const std::string name = program.FileName() + "-" + std::to_string(platform::CurrentUserId());
  if (!GetTemporaryFolder(path, true, nullptr)) return false;
  path->AddSubfolder(name);
  platform::Status made = platform::MakePrivateFolder(SystemPath(*path));
  if (!made.ok()) LOG_E(LS_ERROR, SYSTEM, made.code()) << "Program temporary folder refused";
  return made.ok();
}

bool Win32Filesystem::GetFreeSpace(const PathName& path, std::uint64_t* bytes) {
  if (bytes == nullptr) return false;
  const std::string& folder = path.Folder();
  // A path starting with two backslashes is refused before it is resolved.
  if (folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\') return false;  // a share path
  // Only the folder part is used; any file name in the path is ignored.
  std::string full = SystemPath(FolderValue(folder));
  // Like a drive root, any path on the file system answers: the nearest folder that exists.
  for (;;) {
    platform::Result<std::uint64_t> free_bytes = platform::FreeSpace(full);
    if (free_bytes.ok()) {
      *bytes = *free_bytes;
      return true;
    }
    const std::string parent = FolderValue(full).ParentFolder();
    // Example: a missing "/mnt/x/new/" is retried as "/mnt/x/", then "/mnt/", then "/". The loop
    // stops when the parent is empty or unchanged, or when the path failed to resolve.
    if (full.empty() || parent.empty() || parent == full) break;
    full = parent;
  }
  // The log shows the caller's folder text, not the last folder tried.
  LOG(LS_VERBOSE) << " GetDiskFreeSpaceEx returns error " << folder;
  return false;
}

PathName Win32Filesystem::GetCurrentFolder() {
  platform::Result<std::string> cwd = platform::CurrentFolder();
  if (!cwd.ok()) {
    LOG_E(LS_ERROR, SYSTEM, cwd.status().code()) << "::GetCurrentDirectory() failed";
    return PathName();
  }
  // Built as a folder-only value, so the result ends in a delimiter and has no file name.
  return FolderValue(*cwd);
}

bool Win32Filesystem::CopyFolderTree(const PathName& from, const PathName& to) {
  const std::string target = AsFolderText(SystemPath(to));
  const std::string source = AsFolderText(SystemPath(from));
  // Empty text means the path did not resolve, and "/" alone is the root; both are refused.
  if (target.size() <= 1 || source.size() <= 1) return false;
  // Both paths end in '/', so "/a/b/" is caught as inside "/a/" while "/ab/" is not. A target
  // equal to the source is also refused.
  if (target.compare(0, source.size(), source) == 0) return false;  // into itself: it would never end
  // Creates the target and any missing parents before the contents are copied into it.
  if (!CreateFolder(FolderValue(target))) return false;
  return platform::CopyFolderContents(source, target, nullptr).ok();
}

}  // namespace talk_base
