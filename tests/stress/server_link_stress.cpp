// A transfer's server link under load: on each of three workers, one thread opens a link
// to a loopback offline-file server and asks for the list again and again while another
// closes it at a random moment; some links are closed, or freed, from inside their own
// callback. After each round no connection may be left up toward the server, and every
// connection (held by its receive thread to its end) must be gone soon after the link.
// A sanitizer report, a hang or a connection or thread left over is the failure; the
// program prints its counts and exits 0 (1 when something was left).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "file/TransferServerLink.h"
#include "file/file_packet.h"
#include "tests/stress/stress_clock.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/TcpTable.h"

namespace {

using test_support::FakeFileServer;

constexpr int kWorkers = 3;
constexpr int kRoundsPerServer = 100;  // each accepted connection keeps a thread of the fake until it goes

std::atomic<long> rounds{0}, opened{0}, answers{0}, left_up{0}, threads_left{0};

std::vector<std::uint8_t> ListRequest() {
  std::vector<std::uint8_t> out(file_packet::kBufferSize);
  std::size_t n = 0;
  file_packet::WriteOfflineListRequest({5, 0}, out, &n);
  out.resize(n);
  return out;
}

// Holds the link for the callbacks: closing it or letting it go from inside them.
class Round {
 public:
  std::shared_ptr<TransferServerLink> Link() {
    std::scoped_lock guard(mutex_);
    return link_;
  }
  void LetGo() {
    std::shared_ptr<TransferServerLink> gone;
    std::scoped_lock guard(mutex_);
    gone.swap(link_);  // freed after the lock, perhaps here
  }
  int ending_in_callback = 0;  // 0 none, 1 close, 2 free; set before the link opens
  std::atomic<bool> answered{false};

 private:
  std::mutex mutex_;
  std::shared_ptr<TransferServerLink> link_ = std::make_shared<TransferServerLink>();
};

void Work(int worker, std::chrono::steady_clock::time_point end) {
  std::mt19937 random(7000 + worker);
  const std::vector<std::uint8_t> request = ListRequest();
  while (stress::Running(end)) {
    FakeFileServer server(FakeFileServer::Role::OfflineFiles);
    server.SetOfflineList(77, {});
    for (int r = 0; r < kRoundsPerServer && stress::Running(end); ++r) {
      auto round = std::make_shared<Round>();
      round->ending_in_callback = static_cast<int>(random() % 6 == 0 ? 1 + random() % 2 : 0);
      auto token = std::make_shared<int>(0);
      std::weak_ptr<int> watched = token;
      std::weak_ptr<Round> weak_round = round;
      const FileServerEndpoint where{FakeFileServer::Host(), server.port()};
      std::thread opener([&, round, token] {
        const bool ok = round->Link()->Open(
            where,
            [weak_round, token](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
              answers.fetch_add(1);
              if (auto r = weak_round.lock()) {
                r->answered = true;
                if (r->ending_in_callback == 1) {
                  if (auto link = r->Link()) link->Close();
                }
                if (r->ending_in_callback == 2) r->LetGo();
              }
            },
            [token](int) {});
        if (ok) opened.fetch_add(1);
        for (int i = 0; ok && i < 3; ++i) {
          if (auto link = round->Link()) link->SendAll(request);
        }
      });
      if (random() % 3 == 0) {
        // This round's Close comes after an answer (or its callback's own end of the link).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!round->answered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      } else {
        for (unsigned spin = random() % 400; spin > 0; --spin) std::this_thread::yield();
      }
      std::shared_ptr<TransferServerLink> link = round->Link();
      if (link != nullptr) link->Close();
      opener.join();
      if (test_support::LoopbackSocketsTo(server.port(), test_support::TcpState::Established) != 0) {
        left_up.fetch_add(1);
      }
      link.reset();
      round.reset();
      token.reset();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!watched.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (!watched.expired()) threads_left.fetch_add(1);
      rounds.fetch_add(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto end = stress::EndOfRun(argc, argv);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(Work, w, end);
  for (auto& w : workers) w.join();
  std::printf("server_link_stress: %ld rounds, %ld opened, %ld answers, %ld left up, %ld threads left\n", rounds.load(),
              opened.load(), answers.load(), left_up.load(), threads_left.load());
  return left_up.load() == 0 && threads_left.load() == 0 ? 0 : 1;
}
