// The teardown of one login's connections and services while their threads still work:
// the user service's login answer fills the other services' lists on the main
// connection's receive thread, and that must not outlast them; and whole login rounds
// with drops, re-logins and resets.
#include "app/main_object/LoginLinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "app/services/user_commands.h"
#include "tests/app/services/FakeServiceHost.h"
#include "tests/app/services/UserServiceFixture.h"
#include "tests/rig/LoginLoop.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/Recorder.h"
#include "tests/support/WaitUntil.h"

namespace main_object_test {
namespace {

using test_support::FakeServiceServer;
using test_support::ServicePacket;

// Tells when a service's signal, and so the service, has gone.
class ServiceDeathWatch : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  ~ServiceDeathWatch() override { DisconnectAll(); }
  void OnValue(int) {}
  void RemoveSender(sigslot::_signal_base_interface* sender) override {
    gone.store(true);
    has_slots::RemoveSender(sender);
  }
  std::atomic<bool> gone{false};
};

std::unique_ptr<OvServer> TeardownServer(std::uint16_t port, int number) {
  return std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), port, number);
}

TEST(LoginLinks, TeardownWaitsForTheUserServiceFillingTheOtherServices) {
  FakeServiceServer main;
  main.Answer(user_cmd::kLogin, [&main](const ServicePacket& p) {
    return FakeServiceServer::Frames{
        main.Frame(user_cmd::kLoginAnswer, service_test::LoginAnswerBody("KEY", 1, 1, 1), p.sequence)};
  });
  service_test::FakeServiceHost host;
  service_test::FakeUserStore store;
  store.initialize_result = 1;

  auto links = std::make_unique<LoginLinks>();
  links->main_server = TeardownServer(main.port(), 1);
  links->group_server = TeardownServer(main.port(), 3);
  links->enterprise_server = TeardownServer(main.port(), 4);
  links->discuss_server = TeardownServer(main.port(), 5);
  OvServer* m = links->main_server.get();
  links->user_service = std::make_unique<UserService>(m, &host, &store, nullptr);
  links->group_service = std::make_unique<GroupService>(m, links->group_server.get(), &host, nullptr, nullptr);
  links->enterprise_service =
      std::make_unique<EnterpriseService>(m, links->enterprise_server.get(), &host, nullptr, nullptr);
  links->discuss_service = std::make_unique<DiscussService>(m, links->discuss_server.get(), &host, nullptr, nullptr);
  links->user_service->AttachToConnection();
  links->group_service->AttachToConnection();
  links->enterprise_service->AttachToConnection();
  links->discuss_service->AttachToConnection();

  ServiceDeathWatch watch;
  links->discuss_service->SignalLoginValue.Connect(&watch, &ServiceDeathWatch::OnValue);
  DiscussService* discuss = links->discuss_service.get();
  GroupService* group = links->group_service.get();
  test_support::Recorder gate;
  bool inside = false, teardown = false, filled = false, gone_while_filling = false;
  store.load_lists = [&] {
    gate.Change([&] { inside = true; });
    gate.WaitFor([&] { return teardown; });
    // As long as the services may be going, or a while once the teardown has begun
    // (a sound teardown waits for this very call before it touches any of them).
    test_support::WaitUntil([&] { return watch.gone.load(); }, test_support::PollStep(), std::chrono::milliseconds(300));
    const bool gone = watch.gone.load();
    group->LoadCachedInfos({});
    discuss->LoadCachedInfos({});
    gate.Change([&] {
      gone_while_filling = gone;
      filled = true;
    });
  };

  ASSERT_EQ(m->Reconnect(), 1);
  ASSERT_EQ(links->user_service->UserLogin(77, "secret", 1), 1);
  ASSERT_TRUE(gate.WaitFor([&] { return inside; }, std::chrono::seconds(5)));
  gate.Change([&] { teardown = true; });
  links.reset();
  EXPECT_TRUE(gate.Read([&] { return filled; }));
  EXPECT_FALSE(gate.Read([&] { return gone_while_filling; })) << "a service went while the user service was filling it";
}

// The stress program runs these rounds for a minute under each sanitizer.
TEST(LoginTeardown, LoginDropReLoginResetAndLogOutRounds) {
  std::mt19937 random(36);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test_rig::RunLoginRound(random);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace main_object_test
