/*
 * Tests named mutexes. Create(name, owned) opens a name under the scoped runtime folder, reports
 * whether it was CreatedNew, AlreadyExists or Abandoned, and takes ownership only when asked and
 * free. Release and Wait then pass ownership along. A "<name>.lock" file exists only while the
 * mutex is held or was abandoned, and LockFileThere checks for it. Racing threads check that no
 * two holders ever overlap. A PeerProgram runs the "mutex" command in another process and is
 * driven by text lines, so holding, release and death can be checked across processes.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

// Non-fatal EXPECT here for the same reason as any value-returning helper: ASSERT needs a void
// function.
NamedMutex MustCreate(const char* name, bool owned) {
  Result<NamedMutex> mutex = NamedMutex::Create(name, owned);
  EXPECT_TRUE(mutex.ok()) << mutex.status().message();
  return std::move(mutex).value();
}

TEST(NamedMutex, CreatedAnewThenAlreadyExistsUntilReleased) {
  test_support::ScopedRuntimeDir runtime;
  NamedMutex first = MustCreate("orvane0", true);
  // Asking for ownership of a free name creates it and owns it at once.
  EXPECT_EQ(first.open_result(), MutexOpen::CreatedNew);
  EXPECT_TRUE(first.owned());

  NamedMutex second = MustCreate("orvane0", true);
  // The name is held, so this Create neither owns nor may release it; Release reports
  // kErrorNotOwner.
  EXPECT_EQ(second.open_result(), MutexOpen::AlreadyExists);
  EXPECT_FALSE(second.owned());
  EXPECT_EQ(second.Release().code(), kErrorNotOwner);
  EXPECT_EQ(MustCreate("orvane0", false).open_result(), MutexOpen::AlreadyExists);
  EXPECT_EQ(MustCreate("orvane1", true).open_result(), MutexOpen::CreatedNew);  // names apart

  ASSERT_TRUE(first.Release().ok());
  // Once released the name has no holder, so the next owning Create sees it as new.
  EXPECT_EQ(MustCreate("orvane0", true).open_result(), MutexOpen::CreatedNew);
}

TEST(NamedMutex, AProbeNeitherTakesNorKeepsIt) {
  test_support::ScopedRuntimeDir runtime;
  NamedMutex probe = MustCreate("OrvaneUpdater", false);
  // A probe (owned=false) on a free name reports CreatedNew but keeps nothing, so the next owning
  // Create also reports CreatedNew.
  EXPECT_EQ(probe.open_result(), MutexOpen::CreatedNew);
  EXPECT_FALSE(probe.owned());
  EXPECT_EQ(MustCreate("OrvaneUpdater", true).open_result(), MutexOpen::CreatedNew);
}

TEST(NamedMutex, DestroyingTheOwnerAbandonsIt) {
  test_support::ScopedRuntimeDir runtime;
  { NamedMutex owner = MustCreate("m", true); }
  NamedMutex next = MustCreate("m", true);
  // The owner was destroyed without Release, so the next owning Create reports Abandoned and owns
  // the mutex.
  EXPECT_EQ(next.open_result(), MutexOpen::Abandoned);
  EXPECT_TRUE(next.owned());
  ASSERT_TRUE(next.Release().ok());
  EXPECT_EQ(MustCreate("m", true).open_result(), MutexOpen::CreatedNew);  // clean once released
}

bool LockFileThere(const test_support::ScopedRuntimeDir& runtime, const char* name) {
  return std::filesystem::exists(runtime.path() + "/" + name + ".lock");
}

// Nobody holds it: no file. A release or a probe removes it; an owner that ended without
// releasing leaves its file, which tells the next taker so.
TEST(NamedMutex, OnlyAHeldOrAbandonedMutexKeepsAFile) {
  test_support::ScopedRuntimeDir runtime;
  NamedMutex owner = MustCreate("m", true);
  EXPECT_TRUE(LockFileThere(runtime, "m"));
  ASSERT_TRUE(owner.Release().ok());
  EXPECT_FALSE(LockFileThere(runtime, "m"));

  { NamedMutex probe = MustCreate("m", false); }
  EXPECT_FALSE(LockFileThere(runtime, "m"));

  { NamedMutex dropped = MustCreate("m", true); }
  // The owner dropped without releasing left its lock file behind.
  EXPECT_TRUE(LockFileThere(runtime, "m"));
  { NamedMutex probe = MustCreate("m", false); }
  EXPECT_TRUE(LockFileThere(runtime, "m"));  // the probe keeps the abandoned owner's mark
  NamedMutex next = MustCreate("m", true);
  EXPECT_EQ(next.open_result(), MutexOpen::Abandoned);
  ASSERT_TRUE(next.Release().ok());
  EXPECT_FALSE(LockFileThere(runtime, "m"));
}

// The waiter's lock comes after the holder removed the file: it must hold the name as
// everyone sees it, not the removed file, or a newcomer would hold it too.
TEST(NamedMutex, AWaiterWokenByAReleaseHoldsTheNameItself) {
  test_support::ScopedRuntimeDir runtime;
  NamedMutex owner = MustCreate("m", true);
  NamedMutex waiter = MustCreate("m", false);
  ASSERT_EQ(waiter.open_result(), MutexOpen::AlreadyExists);
  ASSERT_TRUE(owner.Release().ok());
  // After the owner's release, the waiter acquires it within the deadline; a newcomer then sees
  // AlreadyExists and the old owner's Wait(0) times out.
  EXPECT_EQ(waiter.Wait(test_support::kWaitDeadlineMs), MutexWait::Acquired);
  EXPECT_EQ(MustCreate("m", true).open_result(), MutexOpen::AlreadyExists);
  EXPECT_EQ(owner.Wait(0), MutexWait::Timeout);
  ASSERT_TRUE(waiter.Release().ok());
  EXPECT_FALSE(LockFileThere(runtime, "m"));
}

// Four threads make 300 attempts each. Even threads create with ownership, and odd threads probe
// and then wait up to 1000 ms. Inside hold, a nonzero holder count on entry counts as an overlap,
// and the yield widens that window. Failed creates and timed-out waits are skipped, so takes only
// has to be above zero.
TEST(NamedMutex, TakersThatRaceReleasesNeverHoldItTogether) {
  test_support::ScopedRuntimeDir runtime;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> takes{0};
  const auto hold = [&] {
    if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
    takes.fetch_add(1);
    std::this_thread::yield();
    holders.fetch_sub(1);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        Result<NamedMutex> mutex = NamedMutex::Create("race", t % 2 == 0);
        if (!mutex.ok()) continue;
        // An owned Create goes straight to hold; otherwise only a Timeout skips, and Acquired or
        // Abandoned both proceed.
        if (!mutex->owned() && mutex->Wait(1000) == MutexWait::Timeout) continue;
        hold();
        (void)mutex->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(takes.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  // Every holder released, so no lock file is left once all threads end.
  EXPECT_FALSE(LockFileThere(runtime, "race"));
}

TEST(NamedMutex, WaitTimesOutWhileHeldAndAcquiresOnRelease) {
  test_support::ScopedRuntimeDir runtime;
  NamedMutex owner = MustCreate("m", true);
  NamedMutex waiter = MustCreate("m", false);
  EXPECT_EQ(waiter.Wait(5), MutexWait::Timeout);
  ASSERT_TRUE(owner.Release().ok());
  EXPECT_EQ(waiter.Wait(test_support::kWaitDeadlineMs), MutexWait::Acquired);
  EXPECT_TRUE(waiter.owned());
  // The waiter now holds the mutex, so the released former owner cannot get it back with Wait(0).
  EXPECT_EQ(owner.Wait(0), MutexWait::Timeout);
}

TEST(NamedMutex, RefusesNamesThatAreNotFileNames) {
  test_support::ScopedRuntimeDir runtime;
  // SCOPED_TRACE labels each failure with the name that caused it: empty, a parent step, or a
  // separator.
  for (const char* name : {"", "../x", "a/b"}) {
    SCOPED_TRACE(name);
    Result<NamedMutex> mutex = NamedMutex::Create(name, true);
    ASSERT_FALSE(mutex.ok());
    EXPECT_EQ(mutex.status().code(), kErrorInvalidName);
  }
}

TEST(NamedMutexAcrossProcesses, HeldByAnotherProcessUntilItReleases) {
  test_support::ScopedRuntimeDir runtime;
  // The peer prints "created" once it holds the name, answers "release" with "released", and exits
  // 0 when its input closes.
  test_support::PeerProgram peer({"mutex", "orvane0"});
  ASSERT_EQ(peer.ReadLine(), "created");
  NamedMutex mine = MustCreate("orvane0", true);
  EXPECT_EQ(mine.open_result(), MutexOpen::AlreadyExists);

  peer.WriteLine("release");
  ASSERT_EQ(peer.ReadLine(), "released");
  EXPECT_EQ(mine.Wait(test_support::kWaitDeadlineMs), MutexWait::Acquired);
  peer.CloseInput();
  EXPECT_EQ(peer.WaitExit(), 0);
}

TEST(NamedMutexAcrossProcesses, AnOwnerThatDiesLeavesItAbandoned) {
  test_support::ScopedRuntimeDir runtime;
  test_support::PeerProgram peer({"mutex", "orvane0"});
  ASSERT_EQ(peer.ReadLine(), "created");
  NamedMutex waiter = MustCreate("orvane0", false);
  EXPECT_EQ(waiter.open_result(), MutexOpen::AlreadyExists);

  peer.WriteLine("die");
  // On "die" the peer exits with code 9 without releasing, so the waiter here gets Abandoned.
  EXPECT_EQ(peer.WaitExit(), 9);
  EXPECT_EQ(waiter.Wait(test_support::kWaitDeadlineMs), MutexWait::Abandoned);
}

TEST(NamedMutexAcrossProcesses, ABlockedWaiterInAnotherProcessWakesOnAbandon) {
  test_support::ScopedRuntimeDir runtime;
  // Held through a unique_ptr so that reset() destroys the owner partway through the test, ending
  // the hold without Release.
  auto owner = std::make_unique<NamedMutex>(MustCreate("OrvaneUpdater", true));
  test_support::PeerProgram peer({"mutex", "OrvaneUpdater"});
  ASSERT_EQ(peer.ReadLine(), "exists");
  peer.WriteLine("wait");  // an infinite wait in the peer
  owner.reset();           // ends our hold without a release
  EXPECT_EQ(peer.ReadLine(), "acquired-abandoned");
  // The woken peer now holds the name, so our owning Create finds it already exists.
  EXPECT_EQ(MustCreate("OrvaneUpdater", true).open_result(), MutexOpen::AlreadyExists);
}

}  // namespace
}  // namespace platform
