// The five links of one login together: the user service on the main server, the
// transfer link, and the group, enterprise and discussion services, each against its own
// fake server; their login values make up the whole.
#include <gtest/gtest.h>

#include "app/services/user_commands.h"
#include "client/OimThread.h"
#include "talk_base/crypto/digests.h"
#include "tests/app/services/OrgServiceFixture.h"
#include "tests/app/services/UserServiceFixture.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/Recorder.h"

namespace service_test {
namespace {

using test_support::FakeTransferServer;

class Values : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  void On(int value) {
    recorder_.Change([&] { all_ |= value; });
  }
  bool WaitFor(int all) {
    return recorder_.WaitFor([&] { return all_ == all; }, kDeadline);
  }
  int all() {
    return recorder_.Read([&] { return all_; });
  }

 private:
  test_support::Recorder recorder_;
  int all_ = 0;
};

// One organisation server with its connection and service, answering the login.
template <class S>
struct OrgLink {
  OrgLink(OvServer* main_link, FakeServiceHost* host, int number, std::uint32_t login, std::uint32_t answer,
          std::vector<std::uint8_t> body)
      : link(FakeServiceServer::AddressNetworkOrder(), server.port(), number),
        service(main_link, &link, host, nullptr, nullptr) {
    server.Answer(login, [this, answer, body](const ServicePacket& p) {
      return FakeServiceServer::Frames{server.Frame(answer, body, p.sequence)};
    });
    service.AttachToConnection();
  }
  FakeServiceServer server;
  OvServer link;
  S service;
};

TEST_F(UserServiceTest, TheFiveLinksLogInToTheWholeLoginValue) {
  Values values;
  service->SignalLoginValue.Connect(&values, &Values::On);
  LogIn();
  ASSERT_TRUE(values.WaitFor(0xF));
  // The shell hands the main server's key on to the other logins.
  host.SetSessionKey(signals.SessionKeys().back());

  OrgLink<GroupService> group(link.get(), &host, 3, 4001010, 4001020, PacketBytes().U32(0).Take());
  OrgLink<EnterpriseService> enterprise(link.get(), &host, 4, 5001010, 5001040, PacketBytes().Zeros(20).Take());
  OrgLink<DiscussService> discuss(link.get(), &host, 5, 8001010, 8001020, PacketBytes().U32(0).Take());
  group.service.SignalLoginValue.Connect(&values, &Values::On);
  enterprise.service.SignalLoginValue.Connect(&values, &Values::On);
  discuss.service.SignalLoginValue.Connect(&values, &Values::On);
  for (OvServer* l : {&group.link, &enterprise.link, &discuss.link}) ASSERT_EQ(l->Reconnect(), 1);
  ASSERT_EQ(group.service.Login(), 1);
  ASSERT_EQ(enterprise.service.Login(), 1);
  ASSERT_EQ(discuss.service.Login(), 1);

  FakeTransferServer transfer;
  OimThread oim;
  oim.SignalLoginValue.Connect(&values, &Values::On);
  oim.Start();
  OimLoginSettings settings;
  settings.user_id = host.my_id;
  settings.auth_text = talk_base::Md5Hex("secret");
  settings.server = talk_base::SocketAddress("127.0.0.1", transfer.port());
  oim.Login(settings);

  EXPECT_TRUE(values.WaitFor(0xFFFFF)) << std::hex << values.all();
  auto key = group.server.WaitForPacket(4001010);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->TextAt(32, 40), "KEY");

  oim.Disconnect();
  for (OvServer* l : {&group.link, &enterprise.link, &discuss.link}) l->Close();
  // The fixture's user service outlives this test body: its signal lets go of us from its
  // own side, in the lock order every connect takes.
  service->SignalLoginValue.Disconnect(&values);
}

}  // namespace
}  // namespace service_test
