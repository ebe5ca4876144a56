/*
 * Tests starting, waiting for, terminating and finding processes. PeerProgram starts the peer
 * program with a command and reads its output lines and exit code. Process::Start, Open, Wait,
 * Terminate and ExitCode are checked against it. FindProgramsByFileName and ProgramFileOf are
 * checked against the peer's pid and against this test's own pid.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/error_numbers.h"
#include "platform/program_path.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

bool Contains(const std::vector<int>& pids, int pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

TEST(Process, ReportsTheExitCodeOnceEnded) {
  test_support::PeerProgram peer({"exit", "7"});
  EXPECT_EQ(peer.WaitExit(), 7);
}

TEST(Process, PassesEveryArgumentAsItIs) {
  // Spaces, quotes, an empty argument and a leading dash each come back in brackets unchanged, so
  // Start neither splits nor re-quotes arguments.
  test_support::PeerProgram peer({"args", "two words", "\"quoted\"", "", "-auto"});
  EXPECT_EQ(peer.ReadLine(), "[two words]");
  EXPECT_EQ(peer.ReadLine(), "[\"quoted\"]");
  EXPECT_EQ(peer.ReadLine(), "[]");
  EXPECT_EQ(peer.ReadLine(), "[-auto]");
  EXPECT_EQ(peer.WaitExit(), 0);
}

TEST(Process, WaitTimesOutWhileRunningAndTerminateEndsIt) {
  test_support::PeerProgram peer({"wait-stdin"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  // A running process fails a 10 ms Wait and has no exit code; after Terminate(5) the code it
  // reports is 5.
  EXPECT_FALSE(peer.process().Wait(10));
  EXPECT_FALSE(peer.process().ExitCode().has_value());
  ASSERT_TRUE(peer.process().Terminate(5).ok());
  EXPECT_EQ(peer.WaitExit(), 5);
  // Terminating an ended process still succeeds and does not replace the exit code of 5.
  EXPECT_TRUE(peer.process().Terminate(6).ok());  // over already: harmless
  EXPECT_EQ(peer.process().ExitCode(), 5);
}

TEST(Process, StartFailuresCarryTheSystemNumber) {
  test_support::TempDir tmp;
  const std::string not_executable = tmp.WriteFile("data.txt", "x");
  struct Case {
    std::string program;
    int code;
  };
  // A missing path gives kErrorFileNotFound, a plain file without execute permission gives
  // kErrorAccessDenied, and an empty program gives kErrorInvalidParameter.
  const Case cases[] = {
      {tmp.Join("missing"), kErrorFileNotFound},
      {not_executable, kErrorAccessDenied},
      {"", kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Result<Process> started = Process::Start({c.program});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.status().code(), c.code);
  }
}

// The match is on the whole executable file name and is case-sensitive. Linux keeps only a
// 15-character prefix of the name in comm, and neither that prefix nor the upper-case name finds
// the peer.
TEST(Process, FoundByItsWholeFileNameNotTheShortComm) {
  test_support::PeerProgram peer({"wait-stdin"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  const int pid = peer.process().pid();
  EXPECT_TRUE(Contains(FindProgramsByFileName("orvane_process_peer"), pid));
  EXPECT_FALSE(Contains(FindProgramsByFileName("orvane_process_"), pid));  // what comm holds
  EXPECT_FALSE(Contains(FindProgramsByFileName("ORVANE_PROCESS_PEER"), pid));
  EXPECT_EQ(ProgramFileOf(pid), test_support::PeerProgramPath());

  ASSERT_TRUE(peer.process().Terminate(0).ok());
  ASSERT_TRUE(peer.process().Wait(test_support::kWaitDeadlineMs));
  // After the peer ends and is waited for, its pid is no longer found.
  EXPECT_FALSE(Contains(FindProgramsByFileName("orvane_process_peer"), pid));
}

TEST(Process, AFoundProgramCanBeOpenedAndEnded) {
  test_support::PeerProgram peer({"wait-stdin"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  const std::vector<int> found = FindProgramsByFileName("orvane_process_peer");
  ASSERT_TRUE(Contains(found, peer.process().pid()));
  // Open gives a second handle to the same pid; terminating through it ends the process, as both
  // handles' waits then show.
  Result<Process> opened = Process::Open(peer.process().pid());
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  EXPECT_FALSE(opened->Wait(0));
  ASSERT_TRUE(opened->Terminate(0).ok());
  EXPECT_TRUE(opened->Wait(test_support::kWaitDeadlineMs));
  EXPECT_TRUE(peer.process().Wait(test_support::kWaitDeadlineMs));
}

TEST(Process, OwnProgramFileIsTheProgramPath) {
  // For this process, the file found by pid must equal what ProgramPath reports.
  EXPECT_EQ(ProgramFileOf(::getpid()), ProgramPath());
}

}  // namespace
}  // namespace platform
