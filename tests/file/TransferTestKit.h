// What the file tests of the scripts' classes and of chat pictures share: the road to a
// logged-in link, the login itself, and the three loopback file servers.
#pragma once

#include <cstdint>
#include <functional>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "file/file_servers.h"
#include "talk_base/digests.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/FakeTransferServer.h"

namespace file_test {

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
  FileServerEndpoints Endpoints() const {
    return {{Server::Host(), relay.port()}, {Server::Host(), offline.port()}, {Server::Host(), pictures.port()}};
  }
};

}  // namespace file_test
