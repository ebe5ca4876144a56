// Physical sockets in their server, over real loopback connections: connect, accept,
// read, write, refused connects, closes after unread data, and handlers that close or
// reopen sockets in the middle of a round.
#include "talk_base/socket/PhysicalSocket.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "talk_base/base/clock.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "talk_base/thread/Message.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RunServer.h"

namespace talk_base {
namespace {

using test_support::LoopbackTcpPeer;

using test_support::RunUntil;

// Records the events of one socket, in order; may read on each read event.
struct EventLog : sigslot::has_slots<> {
  // Subscribes to all four signals of one socket. A read_chunk of 0 makes read events only logged
  // and never drained, which tests use to leave data unread on purpose.
  EventLog(PhysicalSocketServer* server, AsyncSocket* socket, std::size_t read_chunk = 0)
      : server(server), read_chunk(read_chunk) {
    socket->SignalReadEvent.Connect(this, &EventLog::OnRead);
    socket->SignalWriteEvent.Connect(this, &EventLog::OnWrite);
    socket->SignalConnectEvent.Connect(this, &EventLog::OnConnect);
    socket->SignalCloseEvent.Connect(this, &EventLog::OnClose);
  }
  // Does at most one Recv of read_chunk bytes per read event, so bytes beyond the chunk wait for a
  // later read event. A failed Recv stores the socket's error code, and a Recv of 0 appends
  // nothing.
  void OnRead(AsyncSocket* socket) {
    events.push_back("read");
    if (read_chunk > 0) {
      std::string buffer(read_chunk, '\0');
      const int n = socket->Recv(buffer.data(), buffer.size());
      if (n > 0) data.append(buffer.data(), static_cast<std::size_t>(n));
      if (n < 0) recv_errors.push_back(socket->GetError());
    }
    // Ends the server's current Wait early, so the loop driving it can check the log right after
    // the handler instead of waiting out its time-out.
    server->WakeUp();
  }
  // Only counted, since a writable socket keeps reporting write events.
  void OnWrite(AsyncSocket*) {
    ++writes;
    server->WakeUp();
  }
  void OnConnect(AsyncSocket*) {
    events.push_back("connect");
    server->WakeUp();
  }
  // The error is whatever code the close carried: 0 for an orderly close, a socket error code
  // otherwise.
  void OnClose(AsyncSocket*, int error) {
    events.push_back("close " + std::to_string(error));
    // Everything received so far came before the close.
    data_at_close = data;
    server->WakeUp();
  }
  bool Has(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  // Any close entry counts, whatever its error.
  bool Closed() const {
    for (const auto& e : events) {
      // rfind at position 0 only tests whether the entry starts with "close".
      if (e.rfind("close", 0) == 0) return true;
    }
    return false;
  }

  PhysicalSocketServer* server;
  std::size_t read_chunk;
  std::vector<std::string> events;  // write events are counted apart: they come often
  int writes = 0;
  std::string data;
  // A snapshot taken when the close fires, so a test can tell which bytes came before it.
  std::string data_at_close;
  std::vector<int> recv_errors;
};

// The unique_ptr owns the socket the server creates; kStream asks for a stream (TCP) socket.
std::unique_ptr<AsyncSocket> NewTcp(PhysicalSocketServer& server) {
  return std::unique_ptr<AsyncSocket>(server.CreateAsyncSocket(PhysicalSocket::kStream));
}

// A client connected to a listener of the same server, and the accepted end.
struct Pair {
  std::unique_ptr<AsyncSocket> listener, client, accepted;
};

// Binds a listener on loopback with port 0 so the system picks a free port, connects a client to
// it, and pumps the server until the listener has a pending connection and the client is
// connected, then accepts. The two EventLogs are local, so their subscriptions end with this
// function and the caller can attach its own.
Pair ConnectedPair(PhysicalSocketServer& server) {
  Pair pair;
  pair.listener = NewTcp(server);
  EXPECT_EQ(pair.listener->Bind(SocketAddress("127.0.0.1", 0)), 0);
  EXPECT_EQ(pair.listener->Listen(5), 0);
  // A listening socket reports CS_CONNECTING, not CS_CONNECTED.
  EXPECT_EQ(pair.listener->GetState(), AsyncSocket::CS_CONNECTING);
  EventLog listen_log(&server, pair.listener.get());
  pair.client = NewTcp(server);
  EventLog client_log(&server, pair.client.get());
  EXPECT_EQ(pair.client->Connect(pair.listener->GetLocalAddress()), 0);
  // The listener signals a waiting connection as a read event; Accept is only called after it.
  EXPECT_TRUE(RunUntil(server, [&] { return listen_log.Has("read") && client_log.Has("connect"); }));
  SocketAddress from;
  pair.accepted.reset(pair.listener->Accept(&from));
  EXPECT_NE(pair.accepted, nullptr);
  // The accepted peer address must equal the client's own local address.
  EXPECT_EQ(from, pair.client->GetLocalAddress());
  EXPECT_EQ(pair.client->GetState(), AsyncSocket::CS_CONNECTED);
  EXPECT_EQ(pair.accepted->GetState(), AsyncSocket::CS_CONNECTED);
  return pair;
}

TEST(PhysicalSocket, ConnectAcceptReadAndWriteOverLoopback) {
  PhysicalSocketServer server;
  Pair pair = ConnectedPair(server);
  ASSERT_NE(pair.accepted, nullptr);
  // A 100-byte chunk is enough for each short message to arrive in one Recv.
  EventLog accepted_log(&server, pair.accepted.get(), 100);
  EventLog client_log(&server, pair.client.get(), 100);

  EXPECT_EQ(pair.client->Send("hello", 5), 5);
  ASSERT_TRUE(RunUntil(server, [&] { return accepted_log.data == "hello"; }));
  EXPECT_EQ(pair.accepted->Send("back", 4), 4);
  ASSERT_TRUE(RunUntil(server, [&] { return client_log.data == "back"; }));
  EXPECT_EQ(pair.accepted->GetRemoteAddress(), pair.client->GetLocalAddress());
  EXPECT_FALSE(accepted_log.Closed());
  EXPECT_FALSE(client_log.Closed());

  // An orderly close reaches the other end as a close event with 0.
  pair.client->Close();
  ASSERT_TRUE(RunUntil(server, [&] { return accepted_log.Closed(); }));
  EXPECT_EQ(accepted_log.events.back(), "close 0");
  EXPECT_EQ(pair.accepted->GetState(), AsyncSocket::CS_CLOSED);
}

// The port was open a moment ago but nobody listens now, so the connect must fail. Connect still
// returns 0 with CS_CONNECTING because the failure is only learned later, and it then arrives as a
// close event carrying the error code.
TEST(PhysicalSocket, RefusedConnectIsACloseEventWithTheError) {
  PhysicalSocketServer server;
  LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  peer.StopListening();  // nobody listens on that port now
  auto client = NewTcp(server);
  EventLog log(&server, client.get());
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CONNECTING);
  ASSERT_TRUE(RunUntil(server, [&] { return log.Closed(); }));
  // The close is the only event: no connect event comes before it.
  EXPECT_EQ(log.events, std::vector<std::string>{"close 10061"});
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CLOSED);
}

TEST(PhysicalSocket, ConnectWhileNotClosedIsRefused) {
  PhysicalSocketServer server;
  LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  auto client = NewTcp(server);
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  // A second Connect while the first is still pending returns -1 and sets kWsaEalready.
  EXPECT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), -1);
  EXPECT_EQ(client->GetError(), platform::kWsaEalready);
}

TEST(PhysicalSocket, PeerCloseAfterDataGivesTheDataFirstThenTheClose) {
  test_support::LogCapture capture(LS_WARNING);
  PhysicalSocketServer server;
  LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  auto client = NewTcp(server);
  // With three-byte reads, the ten bytes below need at least four read events (3 + 3 + 3 + 1)
  // before the end of stream can be seen.
  EventLog log(&server, client.get(), 3);  // reads three bytes per read event
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(RunUntil(server, [&] { return log.Has("connect"); }));

  ASSERT_TRUE(peer.Write("0123456789"));
  peer.CloseConnection();
  ASSERT_TRUE(RunUntil(server, [&] { return log.Closed(); }));
  // All ten bytes were read before the close fired, so the close waited behind the data.
  EXPECT_EQ(log.data_at_close, "0123456789");
  EXPECT_EQ(log.events.back(), "close 0");
  // No event after the close, and the close came once.
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "close 0"), 1);

  // A read at end of stream reports would-block and defers to the close event.
  char buffer[8];
  // After the close, a further Recv returns -1 with would-block rather than 0, and the warning
  // captured above is logged.
  EXPECT_EQ(client->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(client->GetError(), platform::kWsaEwouldblock);
  EXPECT_TRUE(capture.Contains("EOF from socket; deferring close event"));
}

TEST(PhysicalSocket, UnreadDataHoldsTheCloseBack) {
  PhysicalSocketServer server;
  LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  auto client = NewTcp(server);
  EventLog log(&server, client.get());  // does not read on its own
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.Write("abc"));
  peer.CloseConnection();
  ASSERT_TRUE(RunUntil(server, [&] { return log.Has("read"); }));
  // Nobody read: the server keeps the close back however long it waits.
  EXPECT_TRUE(server.Wait(20, true));
  EXPECT_FALSE(log.Closed());
  char buffer[8];
  // Reading the three waiting bytes releases the held close; the following rounds then deliver it.
  EXPECT_EQ(client->Recv(buffer, sizeof(buffer)), 3);
  ASSERT_TRUE(RunUntil(server, [&] { return log.Closed(); }));
  EXPECT_EQ(log.events.back(), "close 0");
}

TEST(PhysicalSocket, ResetByPeerIsACloseWithTheResetError) {
  PhysicalSocketServer server;
  LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  auto client = NewTcp(server);
  EventLog log(&server, client.get(), 100);
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(RunUntil(server, [&] { return log.Has("connect"); }));
  // CloseConnection(true) resets the connection instead of closing it in order, so the close
  // carries kWsaEconnreset rather than 0.
  peer.CloseConnection(true);
  ASSERT_TRUE(RunUntil(server, [&] { return log.Closed(); }));
  EXPECT_EQ(log.events.back(), "close " + std::to_string(platform::kWsaEconnreset));
}

// Three connections with data waiting; the first one's read handler destroys the
// second. The second hears nothing more and the third is still served in that round.
TEST(PhysicalSocket, AHandlerMayDestroyAnotherSocketInTheSameRound) {
  PhysicalSocketServer server;
  std::vector<std::unique_ptr<AsyncSocket>> sockets;
  std::vector<std::unique_ptr<LoopbackTcpPeer>> peers;
  std::vector<std::unique_ptr<EventLog>> logs;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<LoopbackTcpPeer>());
    const std::uint16_t port = peers.back()->Listen();
    sockets.push_back(NewTcp(server));
    logs.push_back(std::make_unique<EventLog>(&server, sockets.back().get()));
    ASSERT_EQ(sockets.back()->Connect(SocketAddress("127.0.0.1", port)), 0);
    ASSERT_TRUE(peers.back()->Accept());
  }
  ASSERT_TRUE(RunUntil(server, [&] {
    return logs[0]->Has("connect") && logs[1]->Has("connect") && logs[2]->Has("connect");
  }));
  // Destroying the EventLogs drops their subscriptions, so only the Reader below hears the read
  // events.
  logs.clear();
  for (auto& peer : peers) ASSERT_TRUE(peer->Write("x"));  // all three readable at once
  struct Reader : sigslot::has_slots<> {
    std::vector<int> reads;
    std::vector<std::unique_ptr<AsyncSocket>>* sockets = nullptr;
    PhysicalSocketServer* server = nullptr;
    void OnRead(AsyncSocket* socket) {
      for (int i = 0; i < 3; ++i) {
        if ((*sockets)[i].get() == socket) reads.push_back(i);
      }
      char buffer[4];
      socket->Recv(buffer, sizeof(buffer));
      // Socket 1 is destroyed inside socket 0's handler, while the server is still walking its
      // sockets in that round; the test expects socket 1 to get no read and socket 2 still to be
      // served.
      if (socket == (*sockets)[0].get()) (*sockets)[1].reset();
      server->WakeUp();
    }
  } reader;
  reader.sockets = &sockets;
  reader.server = &server;
  for (auto& socket : sockets) socket->SignalReadEvent.Connect(&reader, &Reader::OnRead);
  ASSERT_TRUE(RunUntil(server, [&] { return reader.reads.size() >= 2; }));
  // One more short round catches any late event meant for the destroyed socket.
  EXPECT_TRUE(server.Wait(10, true));  // one more round: nothing else arrives
  EXPECT_EQ(reader.reads, (std::vector<int>{0, 2}));
}

TEST(PhysicalSocket, AWriteHandlerThatReopensItsSocketGetsNoOldClose) {
  PhysicalSocketServer server;
  LoopbackTcpPeer first_peer;
  const std::uint16_t first_port = first_peer.Listen();
  LoopbackTcpPeer second_peer;
  const std::uint16_t second_port = second_peer.Listen();
  auto client = NewTcp(server);
  EventLog log(&server, client.get());
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", first_port)), 0);
  ASSERT_TRUE(first_peer.Accept());
  ASSERT_TRUE(RunUntil(server, [&] { return log.Has("connect"); }));

  // The peer resets while the socket also wants to write: the write handler closes and
  // reconnects elsewhere in the same round as the old connection's close flag.
  struct Reopener : sigslot::has_slots<> {
    std::uint16_t port = 0;
    bool armed = false;
    bool done = false;
    // Runs once, only after being armed. It closes the socket, creates a fresh descriptor and
    // connects to the second peer, all from inside the write handler of the round that also
    // carries the reset. The test then expects the reset's close to stay with the old connection.
    void OnWrite(AsyncSocket* socket) {
      if (!armed || done) return;
      done = true;
      socket->Close();
      // Create is reached through PhysicalSocket, as it is not called through the AsyncSocket
      // interface here.
      static_cast<PhysicalSocket*>(socket)->Create(2, PhysicalSocket::kStream);
      socket->Connect(SocketAddress("127.0.0.1", port));
    }
  } reopener;
  reopener.port = second_port;
  client->SignalWriteEvent.Connect(&reopener, &Reopener::OnWrite);
  // Fill the connection until it would block, so the socket asks for write again.
  const std::string chunk(65536, 'f');
  // Sends 64 KiB chunks until Send stops returning a positive count, so the buffers are full and
  // the socket waits to become writable again.
  while (client->Send(chunk.data(), chunk.size()) > 0) {
  }
  // Confirms the last Send failed because it would block, not because of another error.
  ASSERT_TRUE(IsBlockingError(*client));
  reopener.armed = true;
  first_peer.CloseConnection(true);  // write and close come in the same round
  ASSERT_TRUE(RunUntil(server, [&] { return reopener.done; }));
  ASSERT_TRUE(second_peer.Accept());
  // The second connect comes from the reopened connection; the EventLog still hears it because the
  // socket object is the same.
  ASSERT_TRUE(RunUntil(server, [&] { return std::count(log.events.begin(), log.events.end(), "connect") == 2; }));
  EXPECT_FALSE(log.Closed());
}

TEST(PhysicalSocket, WaitWithoutIoIgnoresSocketEvents) {
  PhysicalSocketServer server;
  Pair pair = ConnectedPair(server);
  ASSERT_NE(pair.accepted, nullptr);
  EventLog log(&server, pair.accepted.get(), 10);
  ASSERT_EQ(pair.client->Send("data", 4), 4);
  // A Wait with false leaves socket events alone, so the data is only delivered by the later Waits
  // that do I/O.
  EXPECT_TRUE(server.Wait(20, false));
  EXPECT_TRUE(log.events.empty());
  ASSERT_TRUE(RunUntil(server, [&] { return log.data == "data"; }));
}

TEST(PhysicalSocket, UdpDatagramsBetweenTwoSockets) {
  PhysicalSocketServer server;
  std::unique_ptr<AsyncSocket> a(server.CreateAsyncSocket(PhysicalSocket::kDatagram));
  std::unique_ptr<AsyncSocket> b(server.CreateAsyncSocket(PhysicalSocket::kDatagram));
  ASSERT_EQ(a->Bind(SocketAddress("127.0.0.1", 0)), 0);
  ASSERT_EQ(b->Bind(SocketAddress("127.0.0.1", 0)), 0);
  EventLog log(&server, b.get());
  ASSERT_EQ(a->SendTo("ping", 4, b->GetLocalAddress()), 4);
  ASSERT_TRUE(RunUntil(server, [&] { return log.Has("read"); }));
  char buffer[16];
  SocketAddress from;
  ASSERT_EQ(b->RecvFrom(buffer, sizeof(buffer), &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from, a->GetLocalAddress());
  // An empty datagram is a datagram, not an end of stream.
  ASSERT_EQ(a->SendTo("", 0, b->GetLocalAddress()), 0);
  ASSERT_TRUE(RunUntil(server, [&] { return std::count(log.events.begin(), log.events.end(), "read") == 2; }));
  // Recv of the empty datagram returns 0 and raises no close.
  EXPECT_EQ(b->Recv(buffer, sizeof(buffer)), 0);
}

TEST(PhysicalSocket, OptionsAndTheirNumbers) {
  PhysicalSocketServer server;
  auto socket = NewTcp(server);
  int value = -1;
  EXPECT_EQ(socket->SetOption(AsyncSocket::OPT_NODELAY, 1), 0);
  EXPECT_EQ(socket->GetOption(AsyncSocket::OPT_NODELAY, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(socket->SetOption(AsyncSocket::OPT_DONTFRAGMENT, 1), 0);
  EXPECT_EQ(socket->GetOption(AsyncSocket::OPT_DONTFRAGMENT, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(socket->SetOption(AsyncSocket::OPT_SNDBUF, 8192), 0);
  // An option value outside the ones the socket handles makes both Set and Get return -1.
  EXPECT_EQ(socket->SetOption(static_cast<AsyncSocket::Option>(4), 1), -1);
  EXPECT_EQ(socket->GetOption(static_cast<AsyncSocket::Option>(4), &value), -1);
}

TEST(PhysicalSocket, EstimateMtuNeedsAPeer) {
  PhysicalSocketServer server;
  auto socket = NewTcp(server);
  std::uint16_t mtu = 0;
  // With no connected peer there is no path to measure, so the call fails with kWsaEnotconn.
  EXPECT_EQ(socket->EstimateMTU(&mtu), -1);
  EXPECT_EQ(socket->GetError(), platform::kWsaEnotconn);
}

TEST(PhysicalSocket, BlockingSocketsAreMadeToo) {
  PhysicalSocketServer server;
  // CreateSocket gives a blocking socket, whose Connect returns only once the socket is connected.
  std::unique_ptr<AsyncSocket> socket(server.CreateSocket(PhysicalSocket::kStream));
  ASSERT_NE(socket, nullptr);
  LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  EXPECT_EQ(socket->Connect(SocketAddress("127.0.0.1", port)), 0);  // returns connected
  EXPECT_EQ(socket->GetState(), AsyncSocket::CS_CONNECTED);
  // A first argument the server does not accept yields nullptr instead of a socket.
  EXPECT_EQ(server.CreateAsyncSocket(99, PhysicalSocket::kStream), nullptr);
}

}  // namespace
}  // namespace talk_base
