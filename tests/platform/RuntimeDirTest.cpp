/*
 * Checks how the runtime folder is chosen and vetted, and how names become paths in it. RuntimeDir
 * prefers the program's own variable, then an orvane child of the XDG runtime folder, then a
 * per-user folder under /tmp. Every folder it accepts or makes ends with mode 0700, and a link or
 * plain file is refused with an access error. CheckRuntimeName and RuntimePath accept only bounded
 * names without slashes, double dots or NUL bytes.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error_numbers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using test_support::ScopedEnv;

// Masks st_mode to the permission bits, including the setuid, setgid and sticky bits, so a 0700
// folder compares equal to 0700u. lstat reports on a link itself, not its target.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Three cases in order. With both variables set, the program's own wins. With it unset, an orvane
// child of the XDG folder is used. An empty own value and a relative XDG path are both passed
// over, which leaves /tmp.
TEST(RuntimeDir, ChosenFromTheEnvironmentInOrder) {
  test_support::TempDir xdg;
  test_support::TempDir own;
  {
    ScopedEnv a("ORVANE_RUNTIME_DIR", own.path().c_str());
    ScopedEnv b("XDG_RUNTIME_DIR", xdg.path().c_str());
    Result<std::string> dir = RuntimeDir();
    ASSERT_TRUE(dir.ok()) << dir.status().message();
    EXPECT_EQ(dir.value(), own.path());
  }
  {
    ScopedEnv a("ORVANE_RUNTIME_DIR", nullptr);
    ScopedEnv b("XDG_RUNTIME_DIR", xdg.path().c_str());
    Result<std::string> dir = RuntimeDir();
    ASSERT_TRUE(dir.ok()) << dir.status().message();
    EXPECT_EQ(dir.value(), xdg.Join("orvane"));
    EXPECT_EQ(ModeOf(dir.value()), 0700u);
  }
  {
    ScopedEnv a("ORVANE_RUNTIME_DIR", "");
    ScopedEnv b("XDG_RUNTIME_DIR", "relative/not/usable");
    Result<std::string> dir = RuntimeDir();
    ASSERT_TRUE(dir.ok()) << dir.status().message();
    // With euid 1000, for example, the expected folder is /tmp/orvane-1000.
    EXPECT_EQ(dir.value(), "/tmp/orvane-" + std::to_string(::geteuid()));
    EXPECT_EQ(ModeOf(dir.value()), 0700u);
  }
}

TEST(RuntimeDir, NarrowsTheModeOfItsOwnFolder) {
  test_support::TempDir tmp;
  const std::string dir = tmp.Join("wide");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  // The starting mode then really has the group and other bits, so the 0700 seen afterwards shows
  // that RuntimeDir narrowed a wide folder.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // past the umask
  ScopedEnv env("ORVANE_RUNTIME_DIR", dir.c_str());
  ASSERT_TRUE(RuntimeDir().ok());
  EXPECT_EQ(ModeOf(dir), 0700u);
}

// A symlink to a proper 0700 folder and a regular file both fail with kErrorAccessDenied, so the
// check does not follow links.
TEST(RuntimeDir, RefusesWhatIsNotARealFolder) {
  test_support::TempDir tmp;
  const std::string target = tmp.Join("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  const std::string link = tmp.Join("link");
  std::filesystem::create_directory_symlink(target, link);
  const std::string file = tmp.WriteFile("file", "x");
  for (const std::string& path : {link, file}) {
    SCOPED_TRACE(path);
    ScopedEnv env("ORVANE_RUNTIME_DIR", path.c_str());
    Result<std::string> dir = RuntimeDir();
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.status().code(), kErrorAccessDenied);
  }
}

TEST(RuntimeName, PathSafeNamesOnly) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The length bound is inclusive: kMaxRuntimeNameLength characters pass and one more fails. The
  // last name is built with an explicit length so its embedded NUL is kept.
  const Case cases[] = {
      {"orvane0", true},
      {"OrvaneUpdater", true},
      {"Orvane_Audio_Pipe_-12", true},
      {"0123456789abcdef0123456789abcdef", true},
      {std::string(kMaxRuntimeNameLength, 'a'), true},
      {std::string(kMaxRuntimeNameLength + 1, 'a'), false},
      {"", false},
      {"a/b", false},
      {"/etc", false},
      {"..", false},
      {"a..b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status st = CheckRuntimeName(c.name);
    EXPECT_EQ(st.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(st.code(), kErrorInvalidName);
    }
  }
}

// RuntimePath joins folder, slash, name and suffix after the same name check. A traversal such as
// ../orvane3 fails with kErrorInvalidName instead of yielding a path.
TEST(RuntimeName, BecomesAPathInTheRuntimeDir) {
  test_support::ScopedRuntimeDir runtime;
  Result<std::string> path = RuntimePath("orvane3", ".lock");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(), runtime.path() + "/orvane3.lock");
  Result<std::string> refused = RuntimePath("../orvane3", ".lock");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().code(), kErrorInvalidName);
}

}  // namespace
}  // namespace platform
