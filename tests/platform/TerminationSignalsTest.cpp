#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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
  for (int i = 0; i < 3000 && g_seen.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return g_seen.load() >= count;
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
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              if (g_seen.load() != 0) ::_exit(11);  // nobody watches yet
              if (!signals.value()->StartWatching() || !signals.value()->StartWatching()) ::_exit(12);
              if (!WaitForSeen(1)) ::_exit(13);
              ::kill(::getpid(), SIGTERM);
              if (!WaitForSeen(2)) ::_exit(14);  // one watcher, still watching
            }),
            0);
}

}  // namespace
}  // namespace platform
