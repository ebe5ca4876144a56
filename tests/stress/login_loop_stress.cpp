// A client's logins in a loop for the given seconds: login, a dropped server with a
// re-login during the recovery, a login replaced while its answers arrive, a reset link,
// the log-out. A sanitizer report, a hang or a failed step is the failure; the program
// prints its rounds and exits 0 otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/rig/LoginLoop.h"

namespace {

int g_seconds = 60;

TEST(LoginLoopStress, RoundsUntilTheTimeIsUp) {
  std::mt19937 random(std::random_device{}());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(g_seconds);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    test_rig::RunLoginRound(random);
    if (HasFatalFailure()) break;
    ++rounds;
  }
  std::printf("login_loop_stress: %d rounds\n", rounds);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_seconds = std::atoi(argv[1]);
  return RUN_ALL_TESTS();
}
