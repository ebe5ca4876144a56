// Two IM ends of the project's transfer link logged in on the relay at PORT: alice sends
// COUNT texts of BYTES bytes to bob one after another, bob's side (as a UI thread would)
// sends each back, and alice times each round trip. Prints the total ("section_s"), the
// median and the 99th percentile in microseconds.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/OimThread.h"
#include "talk_base/digests.h"
#include "talk_base/logging.h"

namespace {

constexpr std::uint64_t kAlice = 0x100000001ull;
constexpr std::uint64_t kBob = 0x200000002ull;
using Clock = std::chrono::steady_clock;

lua::OrvaneChatTextMsg TextTo(std::uint64_t peer, std::string text) {
  lua::OrvaneChatTextMsg m;
  m.kind = 1;
  m.first_id = peer;
  m.text = std::move(text);
  m.message_type = 1;
  return m;
}

// One end: its link thread, and the texts and login values it reported.
struct End : sigslot::has_slots<sigslot::multi_threaded_local> {
  explicit End(std::uint16_t port, std::uint64_t user) {
    thread.SignalLoginValue.Connect(this, &End::OnLoginValue);
    thread.SignalTextMessage.Connect(this, &End::OnText);
    thread.Start();
    OimLoginSettings settings;
    settings.user_id = user;
    settings.auth_text = talk_base::Md5Hex("secret");
    settings.server = talk_base::SocketAddress("127.0.0.1", port);
    thread.Login(settings);
  }
  ~End() override { DisconnectAll(); }

  void OnLoginValue(int) {
    std::lock_guard<std::mutex> lock(mutex);
    logged_in = true;
    changed.notify_all();
  }
  void OnText(const lua::OrvaneChatTextMsg* message) {
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(message->text);
    changed.notify_all();
  }
  template <class Pred>
  bool Wait(std::unique_lock<std::mutex>& lock, Pred pred) {
    return changed.wait_for(lock, std::chrono::seconds(10), pred);
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool logged_in = false;
  std::deque<std::string> texts;
  OimThread thread;  // last: stopped before the fields its signals write
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: im_round_trip port count text-bytes\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const int count = std::atoi(argv[2]);
  const auto bytes = static_cast<std::size_t>(std::atoi(argv[3]));
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);  // the relay's pace, not the console's
  End alice(port, kAlice), bob(port, kBob);
  for (End* end : {&alice, &bob}) {
    std::unique_lock<std::mutex> lock(end->mutex);
    if (!end->Wait(lock, [&] { return end->logged_in; })) {
      std::fprintf(stderr, "no login on the relay\n");
      return 1;
    }
  }
  bool stop = false;
  std::thread echo([&] {  // bob's UI thread: each text goes back to alice
    for (;;) {
      std::unique_lock<std::mutex> lock(bob.mutex);
      bob.changed.wait(lock, [&] { return stop || !bob.texts.empty(); });
      if (stop) return;
      std::string text = std::move(bob.texts.front());
      bob.texts.pop_front();
      lock.unlock();
      bob.thread.SendTextChat(TextTo(kAlice, std::move(text)));
    }
  });
  std::vector<double> trips;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const Clock::time_point sent = Clock::now();
    alice.thread.SendTextChat(TextTo(kBob, std::string(bytes, static_cast<char>('a' + i % 26))));
    std::unique_lock<std::mutex> lock(alice.mutex);
    if (!alice.Wait(lock, [&] { return !alice.texts.empty(); })) {
      std::fprintf(stderr, "round trip %d never came back\n", i);
      std::_Exit(1);
    }
    alice.texts.pop_front();
    trips.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(bob.mutex);
    stop = true;
    bob.changed.notify_all();
  }
  echo.join();
  std::sort(trips.begin(), trips.end());
  std::printf("section_s %.6f\nmedian_us %.1f\np99_us %.1f\n", total, trips[trips.size() / 2] * 1e6,
              trips[static_cast<std::size_t>((trips.size() - 1) * 0.99)] * 1e6);
  return 0;
}
