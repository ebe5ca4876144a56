/*
 * Tables of sample paths check how PathName splits text into folder, base name and extension,
 * rebuilds the full path, finds a parent folder, and takes edits to its folder and name parts.
 * Forward slashes and backslashes both count as folder delimiters throughout. Each table row is
 * run under a SCOPED_TRACE naming its input so a failing row can be identified.
 */
#include "talk_base/files/PathName.h"

#include <gtest/gtest.h>

namespace talk_base {
namespace {

TEST(PathName, SplitsTextAtTheLastDelimiterOfEitherKind) {
  struct Case {
    const char* text;
    const char* folder;
    const char* base;
    const char* ext;
    const char* full;
  };
  // The folder ends at the last slash or backslash, whichever comes later; the extension starts at
  // the last dot of the file name, but a leading dot as in .profile stays part of the base name,
  // and empty text rebuilds as "./".
  const Case cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "b", ".txt", "C:\\a\\b.txt"},
      {"/home/u/b.txt", "/home/u/", "b", ".txt", "/home/u/b.txt"},
      {"/home/u\\mixed/b", "/home/u\\mixed/", "b", "", "/home/u\\mixed/b"},
      {"noext", "", "noext", "", "noext"},
      {"dir/", "dir/", "", "", "dir/"},
      {"/a/.profile", "/a/", ".profile", "", "/a/.profile"},
      {"a.b.c", "", "a.b", ".c", "a.b.c"},
      {"name.", "", "name", ".", "name."},
      {"", "", "", "", "./"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PathName path(c.text);
    EXPECT_EQ(path.Folder(), c.folder);
    EXPECT_EQ(path.BaseName(), c.base);
    EXPECT_EQ(path.Extension(), c.ext);
    EXPECT_EQ(path.FullPath(), c.full);
    EXPECT_EQ(path.FileName(), std::string(c.base) + c.ext);
  }
  EXPECT_TRUE(PathName().IsEmpty());
  EXPECT_FALSE(PathName("x").IsEmpty());
}

TEST(PathName, ParentFolderGoesOneLevelUpOrGivesNothing) {
  // The parent drops the last folder level; "C:\\" and "/" have no level above them, and "x/y\\"
  // shows the backslash counts as a delimiter.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\b\\", "C:\\a\\"}, {"/a/b/", "/a/"}, {"/a/", "/"},   {"C:\\", ""},
      {"/", ""},                 {"a", ""},        {"ab/", ""},     {"x/y\\", "x/"},
  };
  for (const auto& [folder, parent] : cases) {
    SCOPED_TRACE(folder);
    PathName path;
    path.AssignFolder(folder);
    EXPECT_EQ(path.ParentFolder(), parent);
  }
}

TEST(PathName, FolderEditsAddOnlySlashes) {
  PathName path;
  // A folder ending in neither slash gets a "/" appended.
  path.AssignFolder("/data");
  EXPECT_EQ(path.Folder(), "/data/");
  path.AssignFolder("C:\\x\\");
  EXPECT_EQ(path.Folder(), "C:\\x\\");  // a backslash already ends it
  path.AddSubfolder("Users");
  // A subfolder is always ended with "/", even after a folder that uses backslashes.
  EXPECT_EQ(path.Folder(), "C:\\x\\Users/");
  path.AssignFolder("");
  EXPECT_EQ(path.Folder(), "");
  path.AddSubfolder("");
  EXPECT_EQ(path.Folder(), "");  // nothing to end
  path.AddSubfolder("log");
  EXPECT_TRUE(path.AssignFileName("orvane.log"));
  EXPECT_EQ(path.FullPath(), "log/orvane.log");
}

TEST(PathName, RefusedNamePartsChangeNothing) {
  struct Case {
    const char* what;
    bool (PathName::*assign)(const std::string&);
    const char* text;
    bool ok;
    const char* base;
    const char* ext;
  };
  // AssignExtension adds the leading dot when it is missing, and an empty text clears the
  // extension.
  const Case cases[] = {
      {"extension without dot", &PathName::AssignExtension, "txt", true, "b", ".txt"},
      {"empty extension", &PathName::AssignExtension, "", true, "b", ""},
      {"two dots", &PathName::AssignExtension, "a.b", false, "b", ".jpg"},
      {"slash in extension", &PathName::AssignExtension, "x/y", false, "b", ".jpg"},
      {"backslash in base", &PathName::AssignBaseName, "x\\y", false, "b", ".jpg"},
      {"plain base", &PathName::AssignBaseName, "c", true, "c", ".jpg"},
      {"file name with slash", &PathName::AssignFileName, "x/y.png", false, "b", ".png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathName path("/f/b.jpg");
    // Calls the assign method chosen by the row through its member pointer.
    EXPECT_EQ((path.*c.assign)(c.text), c.ok);
    EXPECT_EQ(path.BaseName(), c.base);
    EXPECT_EQ(path.Extension(), c.ext);
    EXPECT_EQ(path.Folder(), "/f/");
  }
}

}  // namespace
}  // namespace talk_base
