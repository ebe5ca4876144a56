// Two IM ends of the project's transfer link logged in on the relay at PORT: alice sends
// COUNT texts of BYTES bytes to bob one after another, bob sends each back, and alice
// times each round trip. Prints the total ("section_s"), the median and the 99th
// percentile in microseconds. Two roads:
//   link     each end answers on its link thread, in the text signal: the link alone,
//            beside raw sockets in C;
//   handoff  as the scripts do it: the link thread hands each text to a UI thread, which
//            sends with a blocking call into the link thread (two hand-offs each way).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/OimThread.h"
#include "talk_base/base/logging.h"
#include "talk_base/crypto/digests.h"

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
    if (on_link_thread) {
      on_link_thread(message->text);
      return;
    }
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
  bool finished = false;  // the link road's last round trip came back
  std::deque<std::string> texts;
  // Set before the first text: answers each text on the link thread instead of queueing it.
  std::function<void(const std::string&)> on_link_thread;
  OimThread thread;  // last: stopped before the fields its signals write
};

using Trips = std::vector<double>;

std::string Text(int i, std::size_t bytes) { return std::string(bytes, static_cast<char>('a' + i % 26)); }

// Both ends answer in their text signal, on their link threads; the main thread only
// starts the first text and waits for the last. trips and sent outlive the ends.
bool LinkAlone(End& alice, End& bob, int count, std::size_t bytes, Trips& trips, Clock::time_point& sent) {
  bob.on_link_thread = [&bob](const std::string& text) { bob.thread.SendTextChat(TextTo(kAlice, text)); };
  // trips belongs to alice's link thread until it sets finished.
  alice.on_link_thread = [&alice, &trips, &sent, count, bytes](const std::string&) {
    trips.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
    const int next = static_cast<int>(trips.size());
    if (next < count) {
      sent = Clock::now();
      alice.thread.SendTextChat(TextTo(kBob, Text(next, bytes)));
      return;
    }
    std::lock_guard<std::mutex> lock(alice.mutex);
    alice.finished = true;
    alice.changed.notify_all();
  };
  sent = Clock::now();
  alice.thread.SendTextChat(TextTo(kBob, Text(0, bytes)));
  std::unique_lock<std::mutex> lock(alice.mutex);
  if (alice.changed.wait_for(lock, std::chrono::seconds(60), [&] { return alice.finished; })) return true;
  std::fprintf(stderr, "the round trips stopped\n");
  std::_Exit(1);  // the link threads still use this frame
}

// The scripts' road: texts go through the UI threads (alice's is the main thread).
bool HandOff(End& alice, End& bob, int count, std::size_t bytes, Trips& trips) {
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
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) {
    const Clock::time_point sent = Clock::now();
    alice.thread.SendTextChat(TextTo(kBob, Text(i, bytes)));
    std::unique_lock<std::mutex> lock(alice.mutex);
    ok = alice.Wait(lock, [&] { return !alice.texts.empty(); });
    if (ok) alice.texts.pop_front();
    trips.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
  }
  {
    std::lock_guard<std::mutex> lock(bob.mutex);
    stop = true;
    bob.changed.notify_all();
  }
  echo.join();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string road = argc == 5 ? argv[1] : "";
  if (road != "link" && road != "handoff") {
    std::fprintf(stderr, "usage: im_round_trip link|handoff port count text-bytes\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  const int count = std::atoi(argv[3]);
  const auto bytes = static_cast<std::size_t>(std::atoi(argv[4]));
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);  // the relay's pace, not the console's
  Trips trips;  // before the ends: their link threads write it
  trips.reserve(static_cast<std::size_t>(count));
  Clock::time_point sent;
  End alice(port, kAlice), bob(port, kBob);
  for (End* end : {&alice, &bob}) {
    std::unique_lock<std::mutex> lock(end->mutex);
    if (!end->Wait(lock, [&] { return end->logged_in; })) {
      std::fprintf(stderr, "no login on the relay\n");
      return 1;
    }
  }
  const Clock::time_point start = Clock::now();
  const bool ok =
      road == "link" ? LinkAlone(alice, bob, count, bytes, trips, sent) : HandOff(alice, bob, count, bytes, trips);
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "round trip %zu never came back\n", trips.size());
    std::_Exit(1);  // an end may still be inside a callback
  }
  std::sort(trips.begin(), trips.end());
  std::printf("section_s %.6f\nmedian_us %.1f\np99_us %.1f\n", total, trips[trips.size() / 2] * 1e6,
              trips[static_cast<std::size_t>((trips.size() - 1) * 0.99)] * 1e6);
  return 0;
}
