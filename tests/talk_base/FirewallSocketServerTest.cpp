/*
 * Checks FirewallSocketServer, which wraps the current thread's socket server and filters traffic
 * by protocol, direction and addresses. Rules are tried in order and the first match decides; with
 * no rules, everything passes. Blocked TCP connects fail at once, blocked UDP sends report success
 * yet deliver nothing, and blocked inbound datagrams are skipped. FirewallManager passes its rules
 * to every server registered with it, and an HttpRequest given a manager is held to them.
 */
#include "talk_base/socket/FirewallSocketServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "talk_base/net/AsyncSocket.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "talk_base/web/HttpRequest.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/HttpBodyText.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// Returns the current thread's socket server, which the firewall wraps and whose messages the
// inbound test pumps.
SocketServer* ThreadServer() { return CurrentThread()->SocketServer(); }

TEST(FirewallSocketServer, FirstMatchingRuleDecides) {
  FirewallSocketServer firewall(ThreadServer());
  const SocketAddress any;
  const SocketAddress local("127.0.0.1", 5000);
  EXPECT_TRUE(firewall.Check(FP_TCP, local, SocketAddress("10.0.0.5", 80)));  // no rules: everything passes

  // Port 0 in the rule matches every port on that host, as the 443 case shows.
  firewall.AddRule(false, FP_TCP, FD_OUT, any, SocketAddress("10.0.0.5", 0));
  firewall.AddRule(false, FP_UDP, FD_OUT, any, SocketAddress("10.0.0.7", 53));
  // A final allow rule; since the first match decides, the earlier denies still win for their
  // traffic.
  firewall.AddRule(true);
  const struct {
    FirewallProtocol protocol;
    const char* destination;
    std::uint16_t port;
    bool want;
  } cases[] = {
      {FP_TCP, "10.0.0.5", 80, false}, {FP_TCP, "10.0.0.5", 443, false}, {FP_TCP, "10.0.0.6", 80, true},
      {FP_UDP, "10.0.0.5", 80, true},  {FP_UDP, "10.0.0.7", 53, false},  {FP_UDP, "10.0.0.7", 54, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.destination) + ":" + std::to_string(c.port));
    EXPECT_EQ(firewall.Check(c.protocol, local, SocketAddress(c.destination, c.port)), c.want);
  }
  firewall.ClearRules();
  EXPECT_TRUE(firewall.Check(FP_TCP, local, SocketAddress("10.0.0.5", 80)));
}

TEST(FirewallSocketServer, SocketsObeyTheRules) {
  FirewallSocketServer firewall(ThreadServer());
  firewall.AddRule(false, FP_TCP, FD_OUT, SocketAddress(), SocketAddress("10.0.0.5", 0));
  std::unique_ptr<AsyncSocket> tcp(firewall.CreateAsyncSocket(2, 1));
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->Connect(SocketAddress("10.0.0.5", 80)), -1);  // refused before any packet leaves
  EXPECT_EQ(tcp->GetError(), 10065);

  test_support::LoopbackUdpPeer allowed, denied;
  firewall.AddRule(false, FP_UDP, FD_OUT, SocketAddress(), SocketAddress("127.0.0.1", denied.port()));
  std::unique_ptr<AsyncSocket> udp(firewall.CreateAsyncSocket(2, 2));
  ASSERT_EQ(udp->Bind(SocketAddress("127.0.0.1", 0)), 0);
  EXPECT_EQ(udp->SendTo("dropped", 7, SocketAddress("127.0.0.1", denied.port())), 7);  // reported as sent
  EXPECT_EQ(udp->SendTo("passed", 6, SocketAddress("127.0.0.1", allowed.port())), 6);
  std::string got;
  std::uint16_t from = 0;
  EXPECT_TRUE(allowed.Receive(&got, &from));
  EXPECT_EQ(got, "passed");
  // The denied peer receives nothing within the wait given.
  EXPECT_FALSE(denied.Receive(&got, &from, 200));

  // Inbound: a sender the rules refuse is skipped, the next one is read.
  firewall.AddRule(false, FP_UDP, FD_IN, SocketAddress("127.0.0.1", denied.port()), SocketAddress());
  // Reads the port actually bound, since Bind asked for port 0.
  const std::uint16_t own = udp->GetLocalAddress().Port();
  ASSERT_TRUE(denied.SendTo(own, "spam"));
  ASSERT_TRUE(allowed.SendTo(own, "mail"));
  char buffer[16];
  SocketAddress sender;
  int n = -1;
  // Pumps the thread's messages until a datagram is read or 500 tries pass; the denied one, though
  // sent first, must never be returned.
  for (int i = 0; i < 500 && n <= 0; ++i) {
    CurrentThread()->ProcessMessages(10);
    n = udp->RecvFrom(buffer, sizeof(buffer), &sender);
  }
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, n), "mail");
  EXPECT_EQ(sender.Port(), allowed.port());
}

TEST(FirewallSocketServer, DisabledKindsAreNotMade) {
  FirewallSocketServer firewall(ThreadServer());
  // With UDP turned off, the datagram socket request gives nothing while the stream one still
  // succeeds.
  firewall.set_udp_sockets_enabled(false);
  EXPECT_EQ(firewall.CreateAsyncSocket(2, 2), nullptr);
  std::unique_ptr<AsyncSocket> tcp(firewall.CreateAsyncSocket(2, 1));
  EXPECT_NE(tcp, nullptr);
  firewall.set_tcp_listen_enabled(false);
  ASSERT_EQ(tcp->Bind(SocketAddress("127.0.0.1", 0)), 0);
  // Listen is refused on a socket made before the switch, so the switch is checked when listening,
  // not only at creation.
  EXPECT_EQ(tcp->Listen(5), -1);
  firewall.set_tcp_sockets_enabled(false);
  // With TCP sockets turned off, the one-argument create also gives nothing.
  EXPECT_EQ(firewall.CreateAsyncSocket(1), nullptr);
}

TEST(FirewallManager, RulesReachEveryRegisteredServer) {
  FirewallManager manager;
  const SocketAddress blocked("10.9.9.9", 0);
  // first registers before the rule is added, and later registers after it, so both a rule added
  // later and a rule already present must reach a server.
  auto first = std::make_unique<FirewallSocketServer>(ThreadServer(), &manager);
  manager.AddRule(false, FP_ANY, FD_ANY, SocketAddress(), blocked);
  FirewallSocketServer later(ThreadServer(), &manager);
  for (FirewallSocketServer* server : {first.get(), &later}) {
    EXPECT_FALSE(server->Check(FP_TCP, SocketAddress(), SocketAddress("10.9.9.9", 1)));
  }
  first.reset();  // leaves the manager: later rule changes must not reach it
  manager.ClearRules();
  EXPECT_TRUE(later.Check(FP_TCP, SocketAddress(), SocketAddress("10.9.9.9", 1)));
}

TEST(FirewallSocketServer, HttpRequestGoesThroughTheFirewall) {
  test_support::FakeHttpServer server;
  server.Enqueue(test_support::HttpReply::Ok("allowed"));
  FirewallManager manager;
  // Sends one fresh request through the manager's rules and returns its error code with the body
  // text.
  const auto send = [&] {
    HttpRequest request("orvane");
    request.set_host(server.Host());
    request.set_port(server.port());
    request.set_firewall(&manager);
    request.set_timeout(test_support::kWaitDeadlineMs);
    request.request().path = "/";
    request.response().set_body(std::make_unique<MemoryBufferStream>());
    request.Send();
    return std::make_pair(request.error(), test_support::HttpBodyText(request.response()));
  };
  const auto allowed = send();
  EXPECT_EQ(allowed.first, HE_NONE);
  EXPECT_EQ(allowed.second, "allowed");

  // Blocking outbound TCP to the server's port makes the second request fail to connect, and the
  // server counts only the first connection.
  manager.AddRule(false, FP_TCP, FD_OUT, SocketAddress(), SocketAddress("127.0.0.1", server.port()));
  const auto denied = send();
  EXPECT_EQ(denied.first, HE_CONNECT_FAILED);
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

}  // namespace
}  // namespace talk_base
