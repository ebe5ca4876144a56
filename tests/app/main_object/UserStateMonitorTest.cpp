// The idle monitor driven by a reported input source with short waits.
#include "app/main_object/UserStateMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <memory>
#include <thread>

#include "platform/input_activity.h"
#include "talk_base/thread/MessageHandler.h"
#include "tests/support/Recorder.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// The signals in the order they came, as letters: F full-screen, A away, B back. Made
// before the monitor it watches, so the monitor (whose thread emits) goes first.
class Seen : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  void Watch(UserStateMonitor& monitor) {
    monitor.SignalFullScreen.Connect(this, &Seen::OnFullScreen);
    monitor.SignalAway.Connect(this, &Seen::OnAway);
    monitor.SignalBack.Connect(this, &Seen::OnBack);
  }
  void OnFullScreen() { Add('F'); }
  void OnAway() { Add('A'); }
  void OnBack() { Add('B'); }
  // Waits until the letters seen so far end with `tail`, or have `count` of `letter`.
  bool WaitForCount(char letter, int count) {
    return recorder_.WaitFor([&] { return std::count(text_.begin(), text_.end(), letter) >= count; }, kDeadline);
  }
  std::string Text() {
    return recorder_.Read([&] { return text_; });
  }

 private:
  void Add(char letter) {
    recorder_.Change([&] { text_ += letter; });
  }
  test_support::Recorder recorder_;
  std::string text_;
};

UserStateMonitorOptions Fast(std::int32_t idle_ms, int scan_ms = 60000) {
  UserStateMonitorOptions options;
  options.idle_interval_ms = [idle_ms] { return idle_ms; };
  options.scan_interval_ms = scan_ms;
  options.min_idle_ms = 1;
  return options;
}

TEST(UserStateMonitor, WithoutInputAwayComesOncePerIntervalAndInputBringsBack) {
  platform::ReportedInputActivity source;
  Seen seen;
  UserStateMonitor monitor(&source, Fast(10));
  seen.Watch(monitor);
  monitor.Start();
  ASSERT_TRUE(seen.WaitForCount('A', 3));
  source.ReportInput();
  ASSERT_TRUE(seen.WaitForCount('B', 1));
  EXPECT_EQ(seen.Text().find('B'), seen.Text().find("AAAB") + 3) << seen.Text();
}

TEST(UserStateMonitor, InputReArmsTheIdleTimeOut) {
  platform::ReportedInputActivity source;
  Seen seen;
  struct : talk_base::MessageHandler {
    void OnMessage(talk_base::Message*) override {}
  } wake;  // a turn of the monitor's queue
  std::atomic<std::uint32_t> now_ms{1000};  // the monitor's clock, moved only here
  UserStateMonitor monitor(&source, Fast(300));
  monitor.SetClock([&now_ms] { return now_ms.load(); });
  seen.Watch(monitor);
  monitor.Start();
  // Input every 200 ms of the monitor's clock, for three times the interval: never away.
  for (int reports = 1; reports <= 5; ++reports) {
    now_ms += 200;
    source.ReportInput();
    ASSERT_TRUE(seen.WaitForCount('B', reports));  // each report is one back, in turn
  }
  EXPECT_EQ(seen.Text().find('A'), std::string::npos) << seen.Text();
  // The interval passes without input: away, on the monitor's next turn.
  ASSERT_TRUE(monitor.Send(&wake));  // the last input's handling, its new time-out included, is over
  now_ms += 300;
  monitor.Post(&wake);
  EXPECT_TRUE(seen.WaitForCount('A', 1)) << seen.Text();
}

TEST(UserStateMonitor, WhileFullScreenNeitherAwayNorBackThenOneBack) {
  platform::ReportedInputActivity source;
  source.SetForeignFullScreen(true);
  Seen seen;
  UserStateMonitor monitor(&source, Fast(5, 5));
  seen.Watch(monitor);
  monitor.Start();
  ASSERT_TRUE(seen.WaitForCount('F', 3));
  source.ReportInput();
  ASSERT_TRUE(seen.WaitForCount('F', 6));
  const std::string during = seen.Text();
  const std::size_t first_scan = during.find('F');  // an away may come before the first scan
  EXPECT_EQ(during.find_first_not_of('F', first_scan), std::string::npos) << during;
  source.SetForeignFullScreen(false);
  const int backs = static_cast<int>(std::count(during.begin(), during.end(), 'B'));
  ASSERT_TRUE(seen.WaitForCount('B', backs + 1));
  ASSERT_TRUE(seen.WaitForCount('A', static_cast<int>(std::count(during.begin(), during.end(), 'A')) + 1));
  const std::string all = seen.Text();
  EXPECT_EQ(all.find_first_not_of('F', first_scan), all.find('B', first_scan)) << all;
  EXPECT_EQ(std::count(all.begin() + static_cast<long>(first_scan), all.end(), 'B'), 1) << all;
}

TEST(UserStateMonitor, IntervalsOfZeroOrHugeAreClamped) {
  platform::ReportedInputActivity source;
  struct Case {
    std::int32_t set, want;
  };
  for (const Case c : {Case{0, 60000}, Case{-5, 60000}, Case{std::numeric_limits<std::int32_t>::max(), 86400000},
                       Case{120000, 120000}}) {
    UserStateMonitorOptions options;
    options.idle_interval_ms = [c] { return c.set; };
    UserStateMonitor monitor(&source, options);
    EXPECT_EQ(monitor.IdleIntervalMs(), c.want) << c.set;
  }
}

TEST(UserStateMonitor, DestroyedWhileInputKeepsComing) {
  platform::ReportedInputActivity source;
  std::atomic<bool> stop{false};
  // Reports a round may still make. Input comes flat out while a monitor starts, hears it
  // and is destroyed; the budget only ends the flood when the monitor's thread is starved
  // on a busy machine, whose backlog it would otherwise handle, a message at a time, before
  // its thread ends (each input also clears the queue of the armed time-out).
  constexpr int kReportsPerRound = 1000;
  std::atomic<int> budget{0};
  std::thread reporter([&] {
    while (!stop) {
      if (budget.load() > 0) {
        --budget;
        source.ReportInput();
      }
      std::this_thread::yield();  // a flat-out spin on the source's lock starves the monitor's thread
    }
  });
  for (int round = 0; round < 20; ++round) {
    Seen seen;
    auto monitor = std::make_unique<UserStateMonitor>(&source, Fast(1, 1));
    seen.Watch(*monitor);
    monitor->Start();
    budget = kReportsPerRound;
    ASSERT_TRUE(seen.WaitForCount('B', 1));
    monitor.reset();  // lets go of the source first: no report reaches a dead monitor
  }
  stop = true;
  reporter.join();
}

}  // namespace

namespace {

// A login replaced while a relay delivery is under way destroys the old monitor after
// the new one started: the new one still hears the input.
TEST(UserStateMonitor, AnOldMonitorGoingLeavesTheNewOneListening) {
  platform::ReportedInputActivity source;
  auto old_monitor = std::make_unique<UserStateMonitor>(&source, Fast(60000));
  old_monitor->Start();
  Seen seen;
  UserStateMonitor monitor(&source, Fast(60000));
  seen.Watch(monitor);
  monitor.Start();
  old_monitor.reset();
  source.ReportInput();
  EXPECT_TRUE(seen.WaitForCount('B', 1));
}

}  // namespace
