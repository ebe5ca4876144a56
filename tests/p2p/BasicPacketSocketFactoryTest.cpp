// The packet socket factory over real loopback sockets: bound datagram sockets with and
// without a port range, a listening framed socket, and a framed client connection.
#include "p2p/BasicPacketSocketFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "talk_base/net/AsyncPacketSocket.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "tests/support/FakeProxyServer.h"

namespace talk_base {
namespace {

// Port 0 lets the system pick a free loopback port, so each test gets its own socket without a
// fixed number.
const SocketAddress kLoopbackAny(0x7F000001u, 0);

// Serves the sockets in short waits until done() holds; the deadline bounds a failure.
bool Serve(PhysicalSocketServer& server, const std::function<bool()>& done) {
  // Each pass waits at most 10 ms, so 500 passes give about five seconds before done() is checked
  // one last time.
  for (int i = 0; i < 500 && !done(); ++i) server.Wait(10, true);
  return done();
}

TEST(BasicPacketSocketFactory, DatagramSocketsBindOnceOrToTheFirstFreePortOfARange) {
  PhysicalSocketServer server;
  BasicPacketSocketFactory factory(&server);
  // The two zero bounds mean no range, so the socket binds once to whatever port the system gives.
  std::unique_ptr<AsyncPacketSocket> any(factory.CreateUdpSocket(kLoopbackAny, 0, 0));
  ASSERT_TRUE(any);
  EXPECT_NE(any->GetLocalAddress().Port(), 0);
  EXPECT_EQ(any->GetState(), AsyncPacketSocket::STATE_BOUND);

  // The range starts at a port already taken, so the next one is used.
  const int taken = any->GetLocalAddress().Port();
  std::unique_ptr<AsyncPacketSocket> ranged(factory.CreateUdpSocket(kLoopbackAny, taken, taken + 20));
  ASSERT_TRUE(ranged);
  EXPECT_GT(ranged->GetLocalAddress().Port(), taken);
  // A range made only of the taken port leaves no free port, so the factory returns null rather
  // than binding somewhere outside the range.
  EXPECT_EQ(factory.CreateUdpSocket(kLoopbackAny, taken, taken), nullptr);
}

TEST(BasicPacketSocketFactory, FramedClientReachesAFramedServer) {
  PhysicalSocketServer server;
  BasicPacketSocketFactory factory(&server);
  std::unique_ptr<AsyncPacketSocket> listener(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, false));
  ASSERT_TRUE(listener);
  // Accepts takes ownership of each accepted connection and keeps every packet it reads as a
  // string.
  struct Accepts : sigslot::has_slots<> {
    void OnNew(AsyncPacketSocket*, AsyncPacketSocket* connection) {
      accepted.reset(connection);
      connection->SignalReadPacket.Connect(this, &Accepts::OnPacket);
    }
    // Framed sockets hand over whole packets, so a single Send of "ping" is expected to arrive as
    // one entry.
    void OnPacket(AsyncPacketSocket*, const char* data, std::size_t length, const SocketAddress&) {
      packets.emplace_back(data, length);
    }
    std::unique_ptr<AsyncPacketSocket> accepted;
    std::vector<std::string> packets;
  } accepts;
  listener->SignalNewConnection.Connect(&accepts, &Accepts::OnNew);

  std::unique_ptr<AsyncPacketSocket> client(
      factory.CreateClientTcpSocket(kLoopbackAny, listener->GetLocalAddress(), ProxySettings{}, "test", false));
  ASSERT_TRUE(client);
  // The connection only completes while the server is being served, so Send waits until the client
  // reports connected.
  ASSERT_TRUE(Serve(server, [&] { return client->GetState() == AsyncPacketSocket::STATE_CONNECTED; }));
  ASSERT_EQ(client->Send("ping", 4), 4);
  ASSERT_TRUE(Serve(server, [&] { return !accepts.packets.empty(); }));
  EXPECT_EQ(accepts.packets[0], "ping");
  EXPECT_EQ(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, true), nullptr);  // no TLS on framed sockets
}

TEST(BasicPacketSocketFactory, FramedClientsGoThroughEitherProxyKind) {
  test_support::FakeConnectProxy connect_proxy;
  test_support::FakeSocksProxy socks_proxy("user", "secret");
  struct Case {
    const char* what;
    ProxyType type;
    std::uint16_t port;
  };
  const Case cases[] = {{"https CONNECT", PROXY_HTTPS, connect_proxy.port()}, {"SOCKS5", PROXY_SOCKS5, socks_proxy.port()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh socket server and factory, so one proxy's connection cannot leak into
    // the other case.
    PhysicalSocketServer server;
    BasicPacketSocketFactory factory(&server);
    std::unique_ptr<AsyncPacketSocket> listener(factory.CreateServerTcpSocket(kLoopbackAny, 0, 0, false));
    ASSERT_TRUE(listener);
    // Unlike Accepts, the sink only points at these two, so the Serve lambdas can read them
    // directly; they are declared before sink and so outlive it.
    std::unique_ptr<AsyncPacketSocket> accepted;
    std::vector<std::string> packets;
    struct Sink : sigslot::has_slots<> {
      void OnNew(AsyncPacketSocket*, AsyncPacketSocket* connection) {
        accepted->reset(connection);
        connection->SignalReadPacket.Connect(this, &Sink::OnPacket);
      }
      void OnPacket(AsyncPacketSocket*, const char* data, std::size_t length, const SocketAddress&) {
        packets->emplace_back(data, length);
      }
      std::unique_ptr<AsyncPacketSocket>* accepted;
      std::vector<std::string>* packets;
    } sink;
    sink.accepted = &accepted;
    sink.packets = &packets;
    listener->SignalNewConnection.Connect(&sink, &Sink::OnNew);

    ProxySettings proxy;
    proxy.type = c.type;
    // The client is pointed at the proxy, while the destination is still the listener's address,
    // so the proxy must relay the bytes.
    proxy.address = SocketAddress(0x7F000001u, c.port);
    proxy.username = "user";
    proxy.password = SecretText("secret");
    std::unique_ptr<AsyncPacketSocket> client(
        factory.CreateClientTcpSocket(kLoopbackAny, listener->GetLocalAddress(), proxy, "orvane", false));
    ASSERT_TRUE(client);
    ASSERT_TRUE(Serve(server, [&] { return client->GetState() == AsyncPacketSocket::STATE_CONNECTED; }));
    ASSERT_EQ(client->Send("through", 7), 7);
    ASSERT_TRUE(Serve(server, [&] { return !packets.empty(); }));
    EXPECT_EQ(packets[0], "through");
  }
  // One case per proxy kind means the connect proxy should have accepted exactly one connection,
  // and the SOCKS proxy, which checks the same user and secret, should have recorded its
  // exchanges.
  EXPECT_EQ(connect_proxy.ConnectionsAccepted(), 1);
  EXPECT_FALSE(socks_proxy.Exchanges().empty());
}

}  // namespace
}  // namespace talk_base
