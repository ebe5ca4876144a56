/*
 * Tests the owner-file lock and the listening socket used for local endpoints. LockOwnerFile
 * either insists on a new file or takes over an existing one by locking it, and a second taker
 * gets kErrorPipeBusy while the lock is held. ListenUnixSocket refuses a path too long for a
 * socket address and never replaces a file that is already there.
 */
#include "platform/unix_listener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/error_numbers.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

// Uses lstat, so a socket or a dangling link also counts as present.
bool FileThere(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(UnixListener, OwnerLockTellsALiveOwnerFromAFileLeftBehind) {
  test_support::ScopedRuntimeDir runtime;
  const std::string owner = runtime.path() + "/x.owner";
  { std::ofstream(owner) << ""; }  // left by a program that died

  // A name that must be new refuses the leftover and leaves it where it is.
  EXPECT_FALSE(LockOwnerFile(owner, OwnerFile::kCreateNew).ok());
  EXPECT_TRUE(FileThere(owner));

  // Takeover succeeds on the leftover because no descriptor holds its lock; the result is the
  // descriptor that now holds it.
  Result<int> taken = LockOwnerFile(owner, OwnerFile::kTakeOver);
  ASSERT_TRUE(taken.ok()) << taken.status().message();
  EXPECT_EQ(LockOwnerFile(owner, OwnerFile::kTakeOver).status().code(), kErrorPipeBusy);
  ::close(taken.value());  // the lock goes with the descriptor
  Result<int> again = LockOwnerFile(owner, OwnerFile::kTakeOver);
  ASSERT_TRUE(again.ok()) << again.status().message();
  ::close(again.value());
}

TEST(UnixListener, AFailedListenLeavesNoSocketAndNobodyElsesFileGone) {
  test_support::ScopedRuntimeDir runtime;
  // 120 characters on top of the folder path cannot fit in sun_path, giving
  // kErrorFilenameExcedRange.
  EXPECT_EQ(ListenUnixSocket(runtime.path() + "/" + std::string(120, 'n'), 4).status().code(),
            kErrorFilenameExcedRange);

  const std::string taken = runtime.path() + "/taken.sock";
  { std::ofstream(taken) << "someone's"; }
  // A regular file at the path makes the listen fail, and that file must survive the attempt.
  EXPECT_FALSE(ListenUnixSocket(taken, 4).ok());
  EXPECT_TRUE(FileThere(taken));

  const std::string path = runtime.path() + "/fresh.sock";
  Result<int> fd = ListenUnixSocket(path, 4);
  ASSERT_TRUE(fd.ok()) << fd.status().message();
  EXPECT_TRUE(FileThere(path));
  ::close(fd.value());
}

}  // namespace
}  // namespace platform
