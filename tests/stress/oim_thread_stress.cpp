// The transfer link's thread under load: eight caller threads send it every kind of
// request while the server drops the link every 200 ms; each round ends with the normal
// log-out (Disconnect, then delete) with requests still queued. A sanitizer report or a
// hang is the failure; the program prints its counts and exits 0 otherwise.
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "client/OimThread.h"
#include "talk_base/crypto/digests.h"
#include "tests/stress/stress_clock.h"
#include "tests/support/FakeTransferServer.h"

namespace {

constexpr std::uint64_t kUser = 0x100000001ull;
constexpr std::uint64_t kPeer = 0x200000002ull;

OimLoginSettings Settings(const test_support::FakeTransferServer& server) {
  OimLoginSettings settings;
  settings.user_id = kUser;
  settings.auth_text = talk_base::Md5Hex("secret");
  settings.server = talk_base::SocketAddress("127.0.0.1", server.port());
  return settings;
}

void CallAtRandom(OimThread& thread, const OimLoginSettings& settings, std::mt19937& random) {
  lua::OrvaneChatTextMsg text;
  text.kind = 1;
  text.first_id = kPeer;
  text.text = "stress";
  text.message_type = 1;
  switch (random() % 10) {
    case 0: thread.Login(settings); break;
    case 1: thread.Reconnect(settings); break;
    case 2: thread.Disconnect(); break;
    case 3: thread.SendTextChat(text); break;
    case 4: thread.RequestOfflineMessage(); break;
    case 5: thread.PostFileNote(std::vector<std::uint8_t>(841)); break;
    case 6: thread.PostPictureNote(std::vector<std::uint8_t>(57)); break;
    case 7: thread.PostPictureResult(kPeer, "{guid}", true); break;
    case 8: thread.PostRemoteAssist(kPeer); break;
    default: (void)thread.GetLoginState(); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto end = stress::EndOfRun(argc, argv);
  test_support::FakeTransferServer server;
  const OimLoginSettings settings = Settings(server);
  std::atomic<bool> over{false};
  std::thread dropper([&] {
    while (!over.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      server.server().CloseConnection();
    }
  });
  std::mt19937 random(12345);
  long rounds = 0;
  std::atomic<long> calls{0};
  while (stress::Running(end)) {
    auto thread = std::make_unique<OimThread>();
    thread->SetPingTimings(50, 50);
    thread->Start();
    thread->Login(settings);
    const auto round_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + random() % 900);
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
      callers.emplace_back([&, seed = random()] {
        std::mt19937 mine(seed);
        while (std::chrono::steady_clock::now() < round_end) {
          CallAtRandom(*thread, settings, mine);
          calls.fetch_add(1);
        }
      });
    }
    for (auto& c : callers) c.join();
    if (random() % 2 == 0) thread->Disconnect();  // the normal log-out, or none
    thread.reset();
    ++rounds;
  }
  over = true;
  dropper.join();
  std::printf("oim_thread_stress: %ld rounds, %ld calls\n", rounds, calls.load());
  return 0;
}
