// Signals under load: four threads emit while other threads make receivers, connect
// them, let some disconnect themselves from inside their slots and destroy them. A
// receiver that is called after its destructor began, a sanitizer report or a hang is
// the failure; the program prints its counts and exits 0 (1 on a late call).
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "tests/stress/stress_clock.h"

namespace {

using Signal = sigslot::signal1<int, sigslot::multi_threaded_local>;
constexpr int kSignals = 4;

std::atomic<long> late_calls{0};
std::atomic<long> calls{0};

class Receiver : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  Receiver(Signal* signals, bool leaves_by_itself) : signals_(signals), leaves_by_itself_(leaves_by_itself) {}
  ~Receiver() override {
    DisconnectAll();  // first thing: other threads emit to us
    alive_.store(false, std::memory_order_relaxed);
  }
  void OnValue(int which) {
    if (!alive_.load(std::memory_order_relaxed)) late_calls.fetch_add(1);
    calls.fetch_add(1);
    if (leaves_by_itself_) signals_[which].Disconnect(this);
  }

 private:
  Signal* signals_;
  bool leaves_by_itself_;
  std::atomic<bool> alive_{true};
};

}  // namespace

int main(int argc, char** argv) {
  const auto end = stress::EndOfRun(argc, argv);
  Signal signals[kSignals];
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!over.load()) signals[t % kSignals](t % kSignals);
    });
  }
  std::atomic<long> made{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1000 + t);
      std::vector<std::unique_ptr<Receiver>> alive;
      while (!over.load()) {
        auto receiver = std::make_unique<Receiver>(signals, random() % 3 == 0);
        for (int s = 0; s < kSignals; ++s) {
          if (random() % 2 == 0) signals[s].Connect(receiver.get(), &Receiver::OnValue);
        }
        alive.push_back(std::move(receiver));
        made.fetch_add(1);
        if (alive.size() > 16 || random() % 4 == 0) alive.erase(alive.begin() + random() % alive.size());
      }
    });
  }
  while (stress::Running(end)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  over = true;
  for (auto& t : threads) t.join();
  std::printf("sigslot_stress: %ld receivers, %ld calls, %ld late calls\n", made.load(), calls.load(),
              late_calls.load());
  return late_calls.load() == 0 ? 0 : 1;
}
