#include "talk_base/base/sigslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <functional>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Records its calls by name and runs an optional action from inside the slot.
class Receiver : public sigslot::has_slots<> {
 public:
  Receiver(std::string name, Calls* calls) : name_(std::move(name)), calls_(calls) {}
  void OnEvent() {
    calls_->push_back(name_);
    if (action) action();
  }
  void OnValue(int v) { calls_->push_back(name_ + ":" + std::to_string(v)); }
  void OnPair(const std::string& a, int b) { calls_->push_back(name_ + ":" + a + std::to_string(b)); }
  std::function<void()> action;

 private:
  std::string name_;
  Calls* calls_;
};

TEST(Sigslot, EmitsInConnectionOrderAndWithNoConnections) {
  Calls calls;
  sigslot::signal0<> empty;
  empty();  // nothing connected: nothing happens

  sigslot::signal2<const std::string&, int> pair;
  Receiver a("a", &calls), b("b", &calls), c("c", &calls);
  pair.Connect(&b, &Receiver::OnPair);
  pair.Connect(&a, &Receiver::OnPair);
  pair.Connect(&c, &Receiver::OnPair);
  pair.Emit("x", 1);
  pair("y", 2);
  EXPECT_EQ(calls, (Calls{"b:x1", "a:x1", "c:x1", "b:y2", "a:y2", "c:y2"}));
}

// What a slot does to the connections around it during one emission, and who must still
// be called. Receivers are heap objects so that ASan sees any call into a freed one.
TEST(Sigslot, SurvivesWhatASlotDoesDuringTheEmission) {
  struct Case {
    const char* what;
    std::function<void(sigslot::signal0<>&, std::vector<std::unique_ptr<Receiver>>&)> act;  // run by "b"
    Calls first, second;  // calls of the first and of a second emission
  };
  const Case cases[] = {
      {"disconnects itself", [](auto& s, auto& r) { s.Disconnect(r[1].get()); },
       {"a", "b", "c"}, {"a", "c"}},
      {"disconnects the next one", [](auto& s, auto& r) { s.Disconnect(r[2].get()); },
       {"a", "b"}, {"a", "b"}},
      {"destroys itself", [](auto&, auto& r) { r[1].reset(); },
       {"a", "b", "c"}, {"a", "c"}},
      {"destroys the next one", [](auto&, auto& r) { r[2].reset(); },
       {"a", "b"}, {"a", "b"}},
      {"destroys the one before", [](auto&, auto& r) { r[0].reset(); },
       {"a", "b", "c"}, {"b", "c"}},
      {"disconnects everyone", [](auto& s, auto&) { s.DisconnectAll(); },
       {"a", "b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    sigslot::signal0<> signal;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (const char* name : {"a", "b", "c"}) {
      receivers.push_back(std::make_unique<Receiver>(name, &calls));
      signal.Connect(receivers.back().get(), &Receiver::OnEvent);
    }
    bool once = true;
    receivers[1]->action = [&] {
      if (!once) return;
      once = false;
      auto& act = c.act;  // the closure may free itself: nothing of it is read after this
      auto& s = signal;
      auto& r = receivers;
      act(s, r);
    };
    signal();
    EXPECT_EQ(calls, c.first);
    calls.clear();
    signal();
    EXPECT_EQ(calls, c.second);
  }
}

TEST(Sigslot, ConnectionMadeInsideASlotRunsInTheSameEmission) {
  Calls calls;
  sigslot::signal0<> signal;
  Receiver a("a", &calls), late("late", &calls);
  a.action = [&] {
    if (!signal.IsConnected(&late)) signal.Connect(&late, &Receiver::OnEvent);
  };
  signal.Connect(&a, &Receiver::OnEvent);
  signal();
  EXPECT_EQ(calls, (Calls{"a", "late"}));
}

TEST(Sigslot, SlotMayDestroyTheSignalItRunsFrom) {
  Calls calls;
  auto signal = std::make_unique<sigslot::signal0<>>();
  Receiver a("a", &calls), b("b", &calls);
  a.action = [&] { signal.reset(); };
  signal->Connect(&a, &Receiver::OnEvent);
  signal->Connect(&b, &Receiver::OnEvent);
  signal->Emit();
  EXPECT_EQ(calls, (Calls{"a"}));  // the emission ends with its signal
}

TEST(Sigslot, NestedEmissionKeepsTheOuterWalkValid) {
  Calls calls;
  sigslot::signal0<> signal;
  auto a = std::make_unique<Receiver>("a", &calls);
  auto b = std::make_unique<Receiver>("b", &calls);
  Receiver c("c", &calls);
  int depth = 0;
  a->action = [&] {
    if (depth++ == 0) {
      signal();    // inner emission: a, b, c
      b.reset();   // then the outer walk must skip b
    }
  };
  signal.Connect(a.get(), &Receiver::OnEvent);
  signal.Connect(b.get(), &Receiver::OnEvent);
  signal.Connect(&c, &Receiver::OnEvent);
  signal();
  EXPECT_EQ(calls, (Calls{"a", "a", "b", "c", "c"}));
}

// An exception leaving a slot ends the emission; the signal must not keep pointing at
// the emitter's dead frame, or later emissions and its destruction walk freed stack.
TEST(Sigslot, SlotThatThrowsLeavesTheSignalUsable) {
  Calls calls;
  sigslot::signal0<sigslot::multi_threaded_local> signal;
  auto a = std::make_unique<Receiver>("a", &calls);
  Receiver b("b", &calls);
  a->action = [] { throw std::runtime_error("slot failed"); };
  signal.Connect(a.get(), &Receiver::OnEvent);
  signal.Connect(&b, &Receiver::OnEvent);
  EXPECT_THROW(signal(), std::runtime_error);
  a.reset();  // outside any emission now: its connection is really removed
  std::thread other([&] { signal(); });  // the lock was released on the way out
  other.join();
  EXPECT_EQ(calls, (Calls{"a", "b"}));
}

TEST(Sigslot, DestroyedReceiverLeavesEverySignal) {
  Calls calls;
  sigslot::signal0<> s0;
  sigslot::signal1<int> s1;
  sigslot::signal2<const std::string&, int> s2;
  Receiver stay("stay", &calls);
  {
    Receiver gone("gone", &calls);
    s0.Connect(&gone, &Receiver::OnEvent);
    s1.Connect(&gone, &Receiver::OnValue);
    s2.Connect(&gone, &Receiver::OnPair);
    s1.Connect(&stay, &Receiver::OnValue);
  }
  s0();
  s1(7);
  s2("z", 0);
  EXPECT_EQ(calls, (Calls{"stay:7"}));
  EXPECT_TRUE(s0.IsEmpty());
  EXPECT_TRUE(s2.IsEmpty());
}

TEST(Sigslot, DestroyedSignalIsForgottenByItsReceivers) {
  Calls calls;
  auto receiver = std::make_unique<Receiver>("r", &calls);
  {
    sigslot::signal0<> signal;
    signal.Connect(receiver.get(), &Receiver::OnEvent);
  }
  receiver.reset();  // must not reach the freed signal (ASan)
  SUCCEED();
}

TEST(Sigslot, DisconnectTakesOneConnectionAndIgnoresStrangers) {
  Calls calls;
  sigslot::signal1<int> signal;
  Receiver stranger("s", &calls);
  signal.Disconnect(&stranger);
  EXPECT_TRUE(signal.IsEmpty());

  auto twice = std::make_unique<Receiver>("t", &calls);
  signal.Connect(twice.get(), &Receiver::OnValue);
  signal.Connect(twice.get(), &Receiver::OnValue);
  signal.Disconnect(twice.get());
  signal(1);
  EXPECT_EQ(calls, (Calls{"t:1"}));
  // The receiver still has a connection, so it must still know the signal: destroying
  // it now has to remove that connection, or the next emission calls freed memory.
  twice.reset();
  signal(2);
  EXPECT_EQ(calls, (Calls{"t:1"}));
}

TEST(Sigslot, CopiedReceiverGetsTheSameConnections) {
  Calls calls;
  sigslot::signal1<int> signal;
  Receiver original("r", &calls);
  signal.Connect(&original, &Receiver::OnValue);
  {
    Receiver copy(original);
    signal(1);
  }
  signal(2);
  EXPECT_EQ(calls, (Calls{"r:1", "r:1", "r:2"}));
}

// A receiver whose slots are a base class's methods.
class DerivedReceiver : public Receiver {
 public:
  using Receiver::Receiver;
};

TEST(Sigslot, LockedReceiverServesSignalsOfSeveralThreads) {
  struct Counter : sigslot::has_slots<sigslot::multi_threaded_local> {
    void OnValue(int v) { total.fetch_add(v); }
    std::atomic<int> total{0};
  } counter;
  Calls calls;
  DerivedReceiver derived("d", &calls);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {  // each thread's own signal connects and leaves the receiver
        sigslot::signal1<int, sigslot::multi_threaded_local> signal;
        signal.Connect(&counter, &Counter::OnValue);
        signal(1);
        if (i % 2 == 0) signal.Disconnect(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.total.load(), 800);

  sigslot::signal1<int> plain;
  plain.Connect(&derived, &Receiver::OnValue);
  plain(3);
  EXPECT_EQ(calls, (Calls{"d:3"}));
}

// A hang here is the failure; threads stuck in a deadlock cannot be joined, so the
// process ends with a message instead of waiting for the suite's time-out. A loaded
// machine only slows the rounds down: the body counts each round it ends, and only a
// count that stands still for the whole stall limit ends the process.
void FinishesWithoutStalling(const std::function<void(std::atomic<int>& rounds)>& body) {
  constexpr std::chrono::seconds kStallLimit{30};
  std::atomic<int> rounds{0};
  auto done = std::async(std::launch::async, [&] { body(rounds); });
  int seen = -1;
  while (done.wait_for(kStallLimit) == std::future_status::timeout) {
    const int now = rounds.load();
    if (now == seen) {
      std::fprintf(stderr, "deadlocked: no round ended within the stall limit\n");
      std::abort();
    }
    seen = now;
  }
  done.get();
}

TEST(Sigslot, ASlotDisconnectingItselfAndItsReceiverDyingElsewhereTakeLocksInOneOrder) {
  using Signal = sigslot::signal0<sigslot::multi_threaded_local>;
  struct SelfDisconnecting : sigslot::has_slots<sigslot::multi_threaded_local> {
    explicit SelfDisconnecting(Signal* s) : signal(s) {}
    ~SelfDisconnecting() override { DisconnectAll(); }
    void OnEvent() { signal->Disconnect(this); }  // its last use of this object
    Signal* signal;
  };
  FinishesWithoutStalling([](std::atomic<int>& rounds) {
    // Each round one emission walks the receivers from the first while the killer, woken
    // for the round, destroys them from the last: the two cross wherever their paces
    // make them meet. The killer sleeps between rounds: a thread started for each round,
    // or one spinning on a flag, made a round cost turns of busy cores.
    constexpr int kReceivers = 256;
    std::vector<SelfDisconnecting*> doomed;
    std::binary_semaphore start{0}, killed{0};
    bool over = false;
    std::thread killer([&] {
      for (;;) {
        start.acquire();
        if (over) return;
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) delete *it;
        killed.release();
      }
    });
    for (int round = 0; round < 300; ++round, ++rounds) {
      Signal signal;
      doomed.clear();
      for (int r = 0; r < kReceivers; ++r) {
        doomed.push_back(new SelfDisconnecting(&signal));
        signal.Connect(doomed.back(), &SelfDisconnecting::OnEvent);
      }
      start.release();
      signal();
      killed.acquire();  // all gone before their signal goes
    }
    over = true;
    start.release();
    killer.join();
  });
}

TEST(Sigslot, AReceiverThatDisconnectsFirstGetsNoCallOnceItsDisconnectReturned) {
  using Signal = sigslot::signal1<int, sigslot::multi_threaded_local>;
  static std::atomic<int> late{0};
  struct Guarded : sigslot::has_slots<sigslot::multi_threaded_local> {
    ~Guarded() override {
      DisconnectAll();  // first thing, as every receiver that other threads emit to does
      alive = false;
    }
    void OnValue(int) {
      if (!alive) late.fetch_add(1);
      calls.fetch_add(1);
    }
    bool alive = true;  // plain on purpose: a late call races with the destructor's write
    std::atomic<int> calls{0};
  };
  Signal signal;
  std::atomic<bool> stop{false};
  std::atomic<int> emitted{0};
  FinishesWithoutStalling([&](std::atomic<int>& rounds) {
    std::vector<std::thread> emitters;
    for (int t = 0; t < 4; ++t) {
      emitters.emplace_back([&] {
        while (!stop.load()) {
          signal(1);
          emitted.fetch_add(1);
        }
      });
    }
    // Four threads emit without pause while each receiver dies: its destruction waits its
    // turn at the signal instead of trying the lock until it happens to be free (a try
    // between two emissions seldom won, and a round took up to a quarter of a second on
    // two loaded cores). The 60 s stress program in tests/stress runs the long version.
    for (int round = 0; round < 200; ++round, ++rounds) {
      auto receiver = std::make_unique<Guarded>();
      signal.Connect(receiver.get(), &Guarded::OnValue);
      const int before = emitted.load();
      while (emitted.load() < before + 4 && receiver->calls.load() == 0) std::this_thread::yield();
      receiver.reset();  // while the emitters keep emitting
    }
    stop = true;
    for (auto& t : emitters) t.join();
  });
  EXPECT_EQ(late.load(), 0);
  EXPECT_TRUE(signal.IsEmpty());
}

}  // namespace
