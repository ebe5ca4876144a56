/*
 * Exercises the Filesystem and Win32Filesystem calls on a real temporary folder. The tests cover
 * telling files, folders and absence apart, creating parent chains, and copies and moves that
 * refuse to replace. They also cover deletion that removes symbolic links without entering them,
 * owner-only files, and the temporary, program and data folders. Free space, folder listing and
 * opening streams are checked last. Paths with backslashes or ".." resolve as on the host, and
 * CreateFolder refuses a PathName that carries a file name.
 */
#include "talk_base/files/Filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/program_path.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

using test_support::TempDir;

// Builds a PathName through AssignFolder, so the text is taken as a folder even without a trailing
// slash.
PathName Folder(const std::string& text) {
  PathName path;
  path.AssignFolder(text);
  return path;
}

using test_support::ScopedEnv;

TEST(Filesystem, TestsTellFilesFoldersAndAbsence) {
  TempDir dir;
  const std::string file = dir.WriteFile("f.txt", "abc");
  struct Case {
    std::string path;
    bool is_file, is_folder, is_absent;
  };
  const Case cases[] = {
      {file, true, false, false},
      {dir.path() + "/", false, true, false},
      {dir.path(), false, true, false},
      {dir.Join("sub\\..\\f.txt"), true, false, false},  // backslashes and dots resolved
      {dir.Join("none"), false, false, true},
      {dir.Join("none/deeper/x"), false, false, true},
      {file + "/x", false, false, true},  // a file on the way: path not found
      {dir.Join(std::string(300, 'n')), false, false, false},  // refused (name too long), not absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathName path(c.path);
    EXPECT_EQ(Filesystem::IsFile(path), c.is_file);
    EXPECT_EQ(Filesystem::IsFolder(path), c.is_folder);
    EXPECT_EQ(Filesystem::IsAbsent(path), c.is_absent);
  }
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  // File size and time queries go through the Win32Filesystem instance; a missing file has no
  // size.
  Win32Filesystem* fs = Win32Filesystem::Default();
  EXPECT_TRUE(fs->GetFileSize(PathName(file), &size));
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(fs->GetFileTimeSeconds(PathName(file), 1, &modified));
  EXPECT_GT(modified, 1600000000);
  EXPECT_FALSE(fs->GetFileTimeSeconds(PathName(file), 3, &modified));
  EXPECT_FALSE(fs->GetFileSize(PathName(dir.Join("none")), &size));
}

TEST(Filesystem, IsAbsentIsFalseWhenTheLookupIsRefused) {
  // Root is not held back by permissions, so the lookup would not be refused and the test would
  // prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root is never refused";
  TempDir dir;
  dir.WriteFile("closed/f", "x");
  ::chmod(dir.Join("closed").c_str(), 0);
  // With the folder's permissions cleared, whether f exists cannot be told, and IsAbsent must
  // answer false rather than assume absent.
  EXPECT_FALSE(Filesystem::IsAbsent(PathName(dir.Join("closed/f"))));
  ::chmod(dir.Join("closed").c_str(), 0700);
}

TEST(Filesystem, CreateFolderMakesEveryMissingParent) {
  TempDir dir;
  dir.WriteFile("file", "x");
  // All three missing levels are created in one call.
  EXPECT_TRUE(Filesystem::CreateFolder(Folder(dir.Join("a/b/c"))));
  EXPECT_TRUE(Filesystem::IsFolder(Folder(dir.Join("a/b/c"))));
  // Backslashes separate like slashes, and a folder that already exists counts as success.
  EXPECT_TRUE(Filesystem::CreateFolder(Folder(dir.Join("a\\b"))));      // exists already
  EXPECT_FALSE(Filesystem::CreateFolder(PathName(dir.Join("a/x.txt"))));  // has a file name
  EXPECT_FALSE(Filesystem::CreateFolder(Folder(dir.Join("file"))));        // a file is in the way
  // A parent that is a file blocks any path below it.
  EXPECT_FALSE(Filesystem::CreateFolder(Folder(dir.Join("file/under"))));
}

TEST(Filesystem, CopiesAndMovesNeverReplace) {
  TempDir dir;
  const PathName a(dir.WriteFile("a", "A"));
  const PathName b(dir.WriteFile("b", "B"));
  Win32Filesystem* fs = Win32Filesystem::Default();
  // Both refuse because b exists, leaving its content "B" untouched.
  EXPECT_FALSE(Filesystem::CopyFile(a, b));
  EXPECT_FALSE(fs->MoveFile(a, b));
  EXPECT_EQ(TempDir::ReadFile(dir.Join("b")), "B");
  EXPECT_TRUE(Filesystem::CopyFile(a, PathName(dir.Join("c"))));
  EXPECT_TRUE(fs->MoveFile(a, PathName(dir.Join("d"))));
  EXPECT_TRUE(Filesystem::IsAbsent(a));
  EXPECT_EQ(TempDir::ReadFile(dir.Join("d")), "A");
  EXPECT_FALSE(fs->MoveFile(a, PathName(dir.Join("e"))));  // source gone

  dir.WriteFile("tree/x/y", "deep");
  dir.WriteFile("busy/keep", "K");
  // Refused because busy already exists.
  EXPECT_FALSE(fs->MoveFolder(Folder(dir.Join("tree")), Folder(dir.Join("busy"))));
  EXPECT_TRUE(fs->MoveFolder(Folder(dir.Join("tree")), Folder(dir.Join("moved"))));
  EXPECT_EQ(TempDir::ReadFile(dir.Join("moved/x/y")), "deep");
  EXPECT_TRUE(fs->CopyFolderTree(Folder(dir.Join("moved")), Folder(dir.Join("copy/of/it"))));
  EXPECT_EQ(TempDir::ReadFile(dir.Join("copy/of/it/x/y")), "deep");
  // Copying a tree into its own subfolder is refused.
  EXPECT_FALSE(fs->CopyFolderTree(Folder(dir.Join("moved")), Folder(dir.Join("moved/inside"))));
}

TEST(Filesystem, MoveFolderAcrossFileSystemsCopiesThenDeletes) {
  struct stat shm, tmp;
  TempDir dir;
  // Runs only when /dev/shm is writable and on a device other than the temporary folder's, since
  // only then must the move copy and delete.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move to";
  }
  dir.WriteFile("src/sub/f", "data");
  // The process id keeps the target name apart from other runs.
  const std::string target = "/dev/shm/orvane-move-" + std::to_string(::getpid());
  ASSERT_TRUE(Win32Filesystem::Default()->MoveFolder(Folder(dir.Join("src")), Folder(target)));
  EXPECT_EQ(TempDir::ReadFile(target + "/sub/f"), "data");
  EXPECT_TRUE(Filesystem::IsAbsent(Folder(dir.Join("src"))));
  // Removes the moved tree, which lies outside dir.
  EXPECT_TRUE(Filesystem::DeleteFolderAndContents(Folder(target)));
}

TEST(Filesystem, DeletionRemovesLinksNotTheirTargets) {
  TempDir dir;
  dir.WriteFile("outside/precious", "keep");
  dir.WriteFile("victim/a/b", "x");
  dir.WriteFile("victim/c", "y");
  ::symlink(dir.Join("outside").c_str(), dir.Join("victim/a/link").c_str());
  ::symlink(dir.Join("outside").c_str(), dir.Join("alias").c_str());
  test_support::LogCapture log(LS_INFO);
  // The link inside victim is removed as a link, so outside/precious survives, as checked below.
  EXPECT_TRUE(Filesystem::DeleteFolderAndContents(Folder(dir.Join("victim"))));
  EXPECT_TRUE(Filesystem::IsAbsent(Folder(dir.Join("victim"))));
  // The log names each file deleted, and each folder with its trailing slash.
  EXPECT_TRUE(log.Contains("Deleting file " + dir.Join("victim/c")));
  EXPECT_TRUE(log.Contains("Deleting folder " + dir.Join("victim/a/")));
  // A link given as the folder: neither entered nor removed as a folder.
  EXPECT_FALSE(Filesystem::DeleteFolderAndContents(Folder(dir.Join("alias"))));
  EXPECT_EQ(TempDir::ReadFile(dir.Join("outside/precious")), "keep");
  // One file, and a link as one file.
  EXPECT_FALSE(Filesystem::DeleteFile(PathName(dir.Join("alias"))));  // a link to a folder is no file
  ::symlink(dir.Join("outside/precious").c_str(), dir.Join("flink").c_str());
  // Deleting a link to a file removes only the link.
  EXPECT_TRUE(Filesystem::DeleteFile(PathName(dir.Join("flink"))));
  EXPECT_EQ(TempDir::ReadFile(dir.Join("outside/precious")), "keep");
  // A folder is not a file, so DeleteFile refuses it.
  EXPECT_FALSE(Filesystem::DeleteFile(Folder(dir.Join("outside"))));
  EXPECT_FALSE(Win32Filesystem::Default()->RemoveEmptyFolder(Folder(dir.Join("outside"))));  // not empty
}

TEST(Filesystem, OwnerOnlyFilesAreNewAndPrivate) {
  TempDir dir;
  Win32Filesystem* fs = Win32Filesystem::Default();
  const PathName path(dir.Join("secret"));
  ASSERT_TRUE(fs->CreateOwnerOnlyFile(path));
  struct stat st;
  ASSERT_EQ(::stat(dir.Join("secret").c_str(), &st), 0);
  // Only the owner may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  test_support::LogCapture log(LS_ERROR);
  // A second create on the same path fails, so the call only makes new files, and it logs the
  // error.
  EXPECT_FALSE(fs->CreateOwnerOnlyFile(path));
  EXPECT_TRUE(log.Contains("CreateFile() failed"));
}

TEST(Filesystem, TemporaryAndProgramFolders) {
  TempDir dir;
  // TMPDIR points the temporary folder at dir for the rest of this test.
  ScopedEnv tmp("TMPDIR", dir.path());
  Win32Filesystem* fs = Win32Filesystem::Default();
  PathName temp;
  ASSERT_TRUE(Filesystem::GetTemporaryFolder(&temp, false, nullptr));
  EXPECT_EQ(temp.FullPath(), dir.path() + "/");
  // With create set to true, the named subfolder is made under the temporary folder.
  ASSERT_TRUE(Filesystem::GetTemporaryFolder(&temp, true, "sub"));
  EXPECT_TRUE(Filesystem::IsFolder(temp));
  EXPECT_TRUE(fs->IsUnderTemporaryFolder(PathName(dir.Join("x/y"))));
  // A sibling whose name only starts with the same text is not under it, so the check compares
  // whole folder names.
  EXPECT_FALSE(fs->IsUnderTemporaryFolder(PathName(dir.path() + "-other/y")));

  // The file itself is created, not only its name, inside the given folder; a missing folder gives
  // an empty name.
  const std::string made = Filesystem::MakeTempFileName(temp, "gt");
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(Filesystem::IsFile(PathName(made)));
  EXPECT_EQ(PathName(made).Folder(), temp.Folder());
  EXPECT_EQ(Filesystem::MakeTempFileName(Folder(dir.Join("none")), "gt"), "");

  // Pins the program path so the folders derived from it are predictable; it is cleared at the
  // end.
  platform::SetProgramPathForTesting(dir.Join("root/bin/orvane"));
  PathName program;
  ASSERT_TRUE(Filesystem::GetAppPathname(&program));
  EXPECT_EQ(program.FileName(), "orvane");
  // The parent folder is one level above the folder that holds the program.
  EXPECT_EQ(program.ParentFolder(), dir.Join("root/"));
  ASSERT_TRUE(Filesystem::GetProgramTempFolder(&temp));
  // The program temp folder is the program name plus the user id under the temporary folder,
  // created with mode 0700.
  EXPECT_EQ(temp.Folder(), dir.Join("orvane-" + std::to_string(::getuid()) + "/"));
  struct stat st;
  ASSERT_EQ(::stat(dir.Join("orvane-" + std::to_string(::getuid())).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  platform::SetProgramPathForTesting("");
}

TEST(Filesystem, DataCurrentAndFreeSpace) {
  TempDir dir;
  Win32Filesystem* fs = Win32Filesystem::Default();
  {
    // XDG_CONFIG_HOME decides the data folder, which is created because the second argument is
    // true.
    ScopedEnv config("XDG_CONFIG_HOME", dir.Join("config"));
    PathName data;
    ASSERT_TRUE(fs->GetDataFolder(&data, true));
    EXPECT_EQ(data.FullPath(), dir.Join("config/"));
    EXPECT_TRUE(Filesystem::IsFolder(data));
  }

  const PathName cwd = fs->GetCurrentFolder();
  EXPECT_EQ(cwd.Folder().back(), '/');
  EXPECT_TRUE(Filesystem::IsFolder(cwd));

  std::uint64_t free_bytes = 0;
  // Free space is reported even for a path whose folders do not exist yet.
  EXPECT_TRUE(fs->GetFreeSpace(PathName(dir.Join("not/made/yet.txt")), &free_bytes));
  EXPECT_GT(free_bytes, 0u);
  // A null output pointer is refused, and so is a backslash server-share path below.
  EXPECT_FALSE(fs->GetFreeSpace(PathName(dir.path()), nullptr));
  EXPECT_FALSE(fs->GetFreeSpace(PathName("\\\\server\\share\\f"), &free_bytes));
}

TEST(Filesystem, FolderIteratorListsWithoutFollowingLinks) {
  TempDir dir;
  dir.WriteFile("list/file.txt", "12345");
  dir.WriteFile("list/sub/x", "");
  ::symlink(dir.Join("list/sub").c_str(), dir.Join("list/link").c_str());
  std::unique_ptr<FolderIterator> it = Filesystem::NewFolderIterator();
  // Iterate opens the listing at its first entry, and Next advances until no entry is left.
  ASSERT_TRUE(it->Iterate(Folder(dir.Join("list"))));
  std::map<std::string, std::pair<bool, std::uint64_t>> seen;
  do {
    seen[it->Name()] = {it->IsFolder(), it->IsFolder() ? 0 : it->FileSize()};
  } while (it->Next());
  EXPECT_EQ(seen.size(), 5u);  // ".", "..", file.txt, sub, link
  EXPECT_TRUE(seen["."].first);
  EXPECT_TRUE(seen["sub"].first);
  // The link to sub is listed but not reported as a folder, since links are not followed.
  EXPECT_FALSE(seen["link"].first);
  EXPECT_EQ(seen["file.txt"].second, 5u);
  EXPECT_FALSE(it->Iterate(Folder(dir.Join("missing"))));
  // A link to a folder cannot be listed as a folder.
  EXPECT_FALSE(it->Iterate(Folder(dir.Join("list/link"))));
}

TEST(Filesystem, OpenFileHandsOutAStreamOrNothing) {
  TempDir dir;
  std::unique_ptr<StdioFileStream> stream = Filesystem::OpenFile(PathName(dir.Join("new.txt")), "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetState(), StreamState::Open);
  // A missing parent folder gives no stream rather than a closed one.
  EXPECT_EQ(Filesystem::OpenFile(PathName(dir.Join("missing/new.txt")), "w"), nullptr);
}

}  // namespace
}  // namespace talk_base
