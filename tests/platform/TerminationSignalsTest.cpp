#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

// In a child of its own: the signals go to a whole process, and one that nobody blocks
// would end the test program.
int InChild(void (*body)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::atomic<int> g_seen{0};

bool WaitForSeen(int count) {
  return test_support::WaitUntil([count] { return g_seen.load() >= count; }, test_support::PollStep());
}

// A blocked signal sent to the process stays pending on it until someone takes it.
bool Pending(int number) {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && ::sigismember(&pending, number) == 1;
}

// A start blocks the signals first and starts the watcher later: one that came in between
// waits for it, neither ending the program nor being lost.
TEST(TerminationSignals, ASignalBeforeTheWatcherStartsReachesItOnceStarted) {
  EXPECT_EQ(InChild([] {
              auto signals = TerminationSignals::Block([](int number) {
                if (number == SIGTERM) g_seen.fetch_add(1);
              });
              if (!signals.ok()) ::_exit(10);
              ::kill(::getpid(), SIGTERM);
              if (!Pending(SIGTERM) || g_seen.load() != 0) ::_exit(11);  // nobody watches yet
              if (!signals.value()->StartWatching() || !signals.value()->StartWatching()) ::_exit(12);
              if (!WaitForSeen(1)) ::_exit(13);
              ::kill(::getpid(), SIGTERM);
              if (!WaitForSeen(2)) ::_exit(14);  // one watcher, still watching
            }),
            0);
}

}  // namespace
}  // namespace platform
