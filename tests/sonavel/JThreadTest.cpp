/*
 * Checks JThread's start, run and wait cycle through Held, whose body blocks on an event until
 * released. While the body runs, a second Start is refused; Wait returns once the body ends; the
 * body's return value is kept; and the thread can start again afterwards.
 */
#include "sonavel/JThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "talk_base/pipe/WindowsEvent.h"

namespace {

// Holds its thread until released; counts its runs.
class Held : public jthread::JThread {
 public:
  ~Held() override {
    // Releasing comes before Wait because the body would otherwise block on its event and the
    // destructor would never return.
    release.notify();
    Wait();
  }
  talk_base::WindowsEvent release;
  std::atomic<int> runs{0};

 protected:
  void* Thread() override {
    ThreadStarted();
    ++runs;
    release.waitForEvent();
    return &runs;
  }
};

TEST(JThread, OneRunAtATimeAndAnotherAfterItEnds) {
  Held thread;
  ASSERT_EQ(thread.Start(), 0);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_EQ(thread.Start(), jthread::JThread::ERR_JTHREAD_ALREADYRUNNING);
  thread.release.notify();
  thread.Wait();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetReturnValue(), &thread.runs);
  ASSERT_EQ(thread.Start(), 0);
  thread.release.notify();
  thread.Wait();
  EXPECT_EQ(thread.runs.load(), 2);
}

TEST(JThread, DestroyedWhileRunningWaitsForItsBody) {
  auto thread = std::make_unique<Held>();
  ASSERT_EQ(thread->Start(), 0);
  thread.reset();
}

}  // namespace
