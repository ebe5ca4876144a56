/*
 * Checks that GetFullPathNameUtf8 makes a path absolute against the current folder, resolves "."
 * and "..", turns backslashes into slashes, returns the written length and points the part
 * argument at the last component. It also checks that GetFileNamePartUtf8 picks out that same
 * component. The second test covers buffers that are too small and names longer than
 * kFileNamePartSize.
 */
#include "talk_base/files/full_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"

namespace talk_base {
namespace {

TEST(FullPath, MadeAbsoluteWithItsLastComponent) {
  platform::Result<std::string> cwd = platform::CurrentFolder();
  ASSERT_TRUE(cwd.ok());
  // A current folder of "/" becomes empty so that joining gives "/x.txt" rather than "//x.txt".
  const std::string here = *cwd == "/" ? std::string() : *cwd;
  struct Case {
    const char* path;
    std::string full;
    const char* name;  // null: the path has no file-name component
  };
  const Case cases[] = {
      {"/a/b/../c.txt", "/a/c.txt", "c.txt"},
      {"\\a\\.\\b\\", "/a/b/", nullptr},
      {"x.txt", here + "/x.txt", "x.txt"},
      {"/", "/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[512];
    // part starts out non-null, so the null check below proves the call wrote null for paths
    // ending in a separator.
    char* part = out;
    EXPECT_EQ(GetFullPathNameUtf8(c.path, sizeof(out), out, &part), c.full.size());
    EXPECT_EQ(std::string(out), c.full);
    if (c.name == nullptr) {
      EXPECT_EQ(part, nullptr);
    } else {
      ASSERT_NE(part, nullptr);
      EXPECT_STREQ(part, c.name);
    }
    char name[kFileNamePartSize];
    EXPECT_EQ(GetFileNamePartUtf8(c.path, name), c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST(FullPath, ABufferTooSmallIsLeftAloneAndTheNeedIsReported) {
  char out[8];
  std::memset(out, 'x', sizeof(out));
  // When the result does not fit, the size needed comes back and nothing is written, so the first
  // byte is still 'x'.
  EXPECT_EQ(GetFullPathNameUtf8("/abc/def.txt", sizeof(out), out, nullptr), 13u);  // 12 and the NUL
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(GetFullPathNameUtf8("", sizeof(out), out, nullptr), 0u);
  EXPECT_EQ(GetFullPathNameUtf8(nullptr, sizeof(out), out, nullptr), 0u);

  char name[kFileNamePartSize];
  // A 900-byte name is cut to kFileNamePartSize - 1 bytes and still counts as found, while the
  // path itself stays under the full-path limit.
  EXPECT_TRUE(GetFileNamePartUtf8(("/d/" + std::string(900, 'n')).c_str(), name));
  EXPECT_EQ(std::string(name), std::string(kFileNamePartSize - 1, 'n'));
  EXPECT_FALSE(GetFileNamePartUtf8(("/" + std::string(1100, 'n')).c_str(), name));  // no full path in 1024 bytes
}

}  // namespace
}  // namespace talk_base
