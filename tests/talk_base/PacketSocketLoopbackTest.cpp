// Packet sockets over real loopback sockets of the physical socket server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "talk_base/socket/AsyncTCPSocket.h"
#include "talk_base/socket/AsyncUDPSocket.h"
#include "talk_base/socket/PhysicalSocket.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RunServer.h"

namespace talk_base {
namespace {

using test_support::RunUntil;

// Records every signal from the watched sockets; each handler wakes the server so a RunUntil
// waiting in it rechecks its condition.
struct Packets : sigslot::has_slots<> {
  Packets(PhysicalSocketServer* server, AsyncPacketSocket* socket) : server(server) { Watch(socket); }
  // Also applied to each connection accepted later, so its packets land in the same logs.
  void Watch(AsyncPacketSocket* socket) {
    socket->SignalReadPacket.Connect(this, &Packets::OnPacket);
    socket->SignalReadyToSend.Connect(this, &Packets::OnReady);
    socket->SignalConnect.Connect(this, &Packets::OnConnect);
    socket->SignalNewConnection.Connect(this, &Packets::OnNewConnection);
  }
  void OnPacket(AsyncPacketSocket*, const char* data, std::size_t length, const SocketAddress& from) {
    packets.emplace_back(data, length);
    senders.push_back(from);
    server->WakeUp();
  }
  void OnReady(AsyncPacketSocket*) {
    ++ready;
    server->WakeUp();
  }
  void OnConnect(AsyncPacketSocket*) {
    connected = true;
    server->WakeUp();
  }
  void OnNewConnection(AsyncPacketSocket*, AsyncPacketSocket* connection) {
    // Accepted connections are owned here and closed when the log is destroyed.
    accepted.emplace_back(connection);
    Watch(connection);
    server->WakeUp();
  }
  PhysicalSocketServer* server;
  std::vector<std::string> packets;
  std::vector<SocketAddress> senders;
  int ready = 0;
  bool connected = false;
  std::vector<std::unique_ptr<AsyncPacketSocket>> accepted;
};

// Prefixes a two-byte big-endian length: "hi" becomes 0x00 0x02 'h' 'i'.
std::string LengthFramed(const std::string& payload) {
  return std::string{static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size() & 0xFF)} + payload;
}

TEST(PacketSocketLoopback, UdpPacketsCarryTheirSender) {
  PhysicalSocketServer server;
  AsyncSocket* raw = server.CreateAsyncSocket(PhysicalSocket::kDatagram);
  // Port 0 lets the system pick a free port, read back through GetLocalAddress.
  ASSERT_EQ(raw->Bind(SocketAddress("127.0.0.1", 0)), 0);
  AsyncUDPSocket socket(raw);
  Packets log(&server, &socket);
  test_support::LoopbackUdpPeer peer;
  ASSERT_TRUE(peer.SendTo(socket.GetLocalAddress().Port(), "one"));
  ASSERT_TRUE(peer.SendTo(socket.GetLocalAddress().Port(), "two"));
  ASSERT_TRUE(RunUntil(server, [&] { return log.packets.size() == 2; }));
  EXPECT_EQ(log.packets, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log.senders[0], SocketAddress("127.0.0.1", peer.port()));

  // Replying to the recorded sender shows the address reported with a packet can be used to reach
  // its peer.
  ASSERT_EQ(socket.SendTo("back", 4, log.senders[0]), 4);
  std::string got;
  std::uint16_t from = 0;
  ASSERT_TRUE(peer.Receive(&got, &from));
  EXPECT_EQ(got, "back");
  EXPECT_EQ(from, socket.GetLocalAddress().Port());
}

TEST(PacketSocketLoopback, TcpFramesSurvivePartialWrites) {
  PhysicalSocketServer server;
  test_support::LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  AsyncSocket* raw = server.CreateAsyncSocket(PhysicalSocket::kStream);
  // A small send buffer keeps each 60000-byte frame from being taken by the socket in one write.
  ASSERT_EQ(raw->SetOption(AsyncSocket::OPT_SNDBUF, 4096), 0);
  // The false argument makes this a connecting socket; the listener below passes true.
  AsyncTCPSocket socket(raw, false);
  Packets log(&server, &socket);
  ASSERT_EQ(raw->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(RunUntil(server, [&] { return log.connected; }));

  // Frames far larger than the socket takes at once, sent while the peer reads on its
  // own thread: each Send that meets a pending frame is refused, never lost.
  std::vector<std::string> frames;
  std::string wire;
  for (char c = 'a'; c < 'a' + 8; ++c) {
    frames.push_back(std::string(60000, c));
    wire += LengthFramed(frames.back());
  }
  std::string received;
  std::atomic<bool> read{false};
  std::thread reader([&] {
    received = peer.Read(wire.size());
    read = true;
    server.WakeUp();
  });
  std::size_t next = 0;
  int refused = 0;
  ASSERT_TRUE(RunUntil(server, [&] {
    while (next < frames.size()) {
      // A negative result with a blocking error means an earlier frame is still being written out;
      // the frame is retried once the socket signals it is ready.
      const int sent = socket.Send(frames[next].data(), frames[next].size());
      if (sent < 0) {
        EXPECT_TRUE(IsBlockingError(*raw));
        ++refused;
        return false;  // wait for SignalReadyToSend
      }
      // Any frame the socket accepts must be accepted whole, never cut short.
      EXPECT_EQ(sent, static_cast<int>(frames[next].size()));
      ++next;
    }
    return true;
  }, 10000));
  // The last frame was taken whole but may still be partly in the socket's buffer: the
  // server goes on writing it out as the peer reads.
  EXPECT_TRUE(RunUntil(server, [&] { return read.load(); }, 10000));
  reader.join();
  EXPECT_GT(refused, 0);  // the partial writes really happened
  EXPECT_EQ(received.size(), wire.size());
  // Compared with a plain bool so a failure doesn't print two strings of nearly half a megabyte.
  EXPECT_TRUE(received == wire);
}

TEST(PacketSocketLoopback, ListeningTcpSocketHandsOverConnectionsWithTheirPackets) {
  PhysicalSocketServer server;
  AsyncSocket* raw = server.CreateAsyncSocket(PhysicalSocket::kStream);
  ASSERT_EQ(raw->Bind(SocketAddress("127.0.0.1", 0)), 0);
  // A listening socket reports itself bound rather than connected.
  AsyncTCPSocket listener(raw, true);
  EXPECT_EQ(listener.GetState(), AsyncPacketSocket::STATE_BOUND);
  Packets log(&server, &listener);
  test_support::LoopbackTcpPeer peer;
  ASSERT_TRUE(peer.Connect(listener.GetLocalAddress().Port()));
  // "first" framed, then an empty frame, then one byte that is only half of the next length
  // prefix; two packets arrive and the third waits.
  ASSERT_TRUE(peer.Write(LengthFramed("first") + LengthFramed("") + std::string("\x00", 1)));
  ASSERT_TRUE(RunUntil(server, [&] { return log.packets.size() == 2; }));
  ASSERT_EQ(log.accepted.size(), 1u);
  EXPECT_EQ(log.accepted[0]->GetState(), AsyncPacketSocket::STATE_CONNECTED);
  // The byte 0x03 completes a length of 3, which "end" fills.
  ASSERT_TRUE(peer.Write(std::string("\x03", 1) + "end"));  // completes the split frame
  ASSERT_TRUE(RunUntil(server, [&] { return log.packets.size() == 3; }));
  EXPECT_EQ(log.packets, (std::vector<std::string>{"first", "", "end"}));

  ASSERT_EQ(log.accepted[0]->Send("hi", 2), 2);
  // Packets sent on the accepted connection are framed the same way.
  EXPECT_EQ(peer.Read(4), LengthFramed("hi"));
}

}  // namespace
}  // namespace talk_base
