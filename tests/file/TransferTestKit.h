// What the file tests share: the road to a logged-in link, the login itself, the three
// loopback file servers, and a file manager on a UI thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "file/FileManager.h"
#include "file/RecvFileObj.h"
#include "file/file_servers.h"
#include "platform/message_loop.h"
#include "talk_base/crypto/digests.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/WaitUntil.h"

namespace file_test {

// Megabytes through the loopback servers take the sanitized builds on a loaded machine far
// longer than a message does: a wait for such a transfer's end is bounded by this instead.
inline constexpr std::chrono::seconds kBulkDeadline{60};

// A transfer clock whose time stands still: no watchdog or time-out of a transfer runs
// out, however long a loaded machine takes. Its pauses are real, so polling loops keep
// their pace.
class StillClock : public TransferClock {
 public:
  std::uint32_t NowMs() override { return 50000; }
  std::uint64_t NowSeconds() override { return 1700000000; }
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class LinkRoadTo : public OimLinkRoad {
 public:
  explicit LinkRoadTo(OimThread& link) : link_(link) {}
  bool WithTransferLink(const std::function<void(OimThread&)>& use) override {
    use(link_);
    return true;
  }
  int TransferLinkState() override { return link_.GetLoginState(); }

 private:
  OimThread& link_;
};

inline void LogInOn(OimThread& link, std::uint64_t user, const test_support::FakeTransferServer& server) {
  link.Start();
  OimLoginSettings settings;
  settings.user_id = user;
  settings.auth_text = talk_base::Md5Hex("secret");
  settings.server = talk_base::SocketAddress("127.0.0.1", server.port());
  link.Login(settings);
}

struct LoopbackFileServers {
  using Server = test_support::FakeFileServer;
  Server relay{Server::Role::Relay};
  Server offline{Server::Role::OfflineFiles};
  Server pictures{Server::Role::Pictures};
  std::uint16_t relay_elsewhere = 0;  // a port the clients take for the relay's, when set
  FileServerEndpoints Endpoints() const {
    return {{Server::Host(), relay_elsewhere != 0 ? relay_elsewhere : relay.port()},
            {Server::Host(), offline.port()},
            {Server::Host(), pictures.port()}};
  }
};

// A file manager made, run and destroyed on a UI thread of its own, as the program's is;
// `attach` sets its sinks and listeners there before anything can reach it.
class ManagerOnUiThread {
 public:
  ManagerOnUiThread(FileManagerConfig config, std::function<void(FileManager&)> attach) {
    std::promise<FileManager*> made;
    auto ready = made.get_future();
    ui_ = std::thread([this, config = std::move(config), attach = std::move(attach), &made] {
      auto manager = std::make_unique<FileManager>(config);
      attach(*manager);
      ui_thread_ = platform::CurrentMessageThread();
      made.set_value(manager.get());
      platform::RunMessageLoop();
      manager.reset();
    });
    manager_ = test_support::GetWithin(ready);
  }
  ~ManagerOnUiThread() { Stop(); }
  ManagerOnUiThread(const ManagerOnUiThread&) = delete;
  ManagerOnUiThread& operator=(const ManagerOnUiThread&) = delete;

  // Ends the UI thread, and the manager with it; its owner's link may go after this.
  void Stop() {
    if (!ui_.joinable()) return;
    platform::PostQuitToThread(ui_thread_, 0);
    ui_.join();
    manager_ = nullptr;
  }
  FileManager& operator*() const { return *manager_; }
  FileManager* operator->() const { return manager_; }

 private:
  std::thread ui_;
  platform::MessageThreadId ui_thread_ = platform::kNoMessageThread;
  FileManager* manager_ = nullptr;  // lives on ui_ until it ends
};

// Takes an offered file into the folder.
inline void AcceptInto(const FileEvent& offer, const std::string& folder) {
  auto recv = std::dynamic_pointer_cast<RecvFileObj>(offer.transfer);
  if (recv == nullptr) return;
  std::string final_path;
  recv->StartRecvFile(folder + "/", &final_path);
}

}  // namespace file_test
