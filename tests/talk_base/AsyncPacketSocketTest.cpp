// Packet sockets over an in-memory socket: the framing bytes, partial and refused writes,
// input cut anywhere, and receivers that delete the socket in the middle of a read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "talk_base/socket/AsyncSocketAdapter.h"
#include "talk_base/socket/AsyncTCPSocket.h"
#include "talk_base/socket/AsyncUDPSocket.h"
#include "tests/support/FakeAsyncSocket.h"
#include "tests/support/LogCapture.h"

namespace talk_base {
namespace {

using test_support::FakeAsyncSocket;

// Two-byte big-endian length, then the payload: a 3-byte payload gets 00 03. Bits of the size
// above 16 are lost in the char casts.
std::string Frame(const std::string& payload) {
  std::string out;
  out.push_back(static_cast<char>(payload.size() >> 8));
  out.push_back(static_cast<char>(payload.size() & 0xFF));
  return out + payload;
}

// Records every packet and event of one packet socket.
struct PacketLog : sigslot::has_slots<> {
  // Connects on construction, so no event raised after this point is missed.
  explicit PacketLog(AsyncPacketSocket* socket) { Watch(socket); }
  void Watch(AsyncPacketSocket* socket) {
    socket->SignalReadPacket.Connect(this, &PacketLog::OnPacket);
    socket->SignalReadyToSend.Connect(this, &PacketLog::OnReady);
    socket->SignalConnect.Connect(this, &PacketLog::OnConnect);
    socket->SignalClose.Connect(this, &PacketLog::OnClose);
    socket->SignalNewConnection.Connect(this, &PacketLog::OnNewConnection);
  }
  void OnPacket(AsyncPacketSocket*, const char* data, std::size_t length, const SocketAddress& from) {
    packets.emplace_back(data, length);
    senders.push_back(from);
  }
  void OnReady(AsyncPacketSocket*) { ++ready; }
  void OnConnect(AsyncPacketSocket*) { ++connects; }
  void OnClose(AsyncPacketSocket*, int error) { closes.push_back(error); }
  // Owns each accepted connection, so it is deleted along with the log, and watches it so that its
  // packets land in the same vectors as the listener's.
  void OnNewConnection(AsyncPacketSocket*, AsyncPacketSocket* connection) {
    accepted.emplace_back(connection);
    Watch(connection);
  }

  std::vector<std::string> packets;
  std::vector<SocketAddress> senders;
  int ready = 0;
  int connects = 0;
  std::vector<int> closes;
  std::vector<std::unique_ptr<AsyncPacketSocket>> accepted;
};

// 65535 is the largest length the two-byte header holds; 65536 is refused with a message-size
// error and nothing written. The header is only read for cases whose result is not negative.
TEST(AsyncTCPSocket, SendFramesWithABigEndianLength) {
  struct Case {
    std::size_t length;
    int result;
    const char* header;
  };
  const Case cases[] = {
      {3, 3, "\x00\x03"}, {0, 0, "\x00\x00"}, {256, 256, "\x01\x00"}, {65535, 65535, "\xff\xff"}, {65536, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // raw is never deleted in the test: the packet socket takes it, as
    // AReceiverMayDeleteTheSocketBetweenPackets shows through the destroyed flag.
    auto* raw = new FakeAsyncSocket;
    AsyncTCPSocket socket(raw, false);
    const std::string payload(c.length, 'p');
    EXPECT_EQ(socket.Send(payload.data(), payload.size()), c.result);
    if (c.result < 0) {
      EXPECT_EQ(socket.GetError(), platform::kWsaEmsgsize);
      EXPECT_EQ(raw->sent, "");
    } else {
      // The header is built with an explicit length because it may hold NUL bytes, where a
      // C-string constructor would stop.
      EXPECT_EQ(raw->sent, std::string(c.header, 2) + payload);
    }
  }
}

// The 5000-byte payload makes a 5002-byte frame. Send reports all 5000, but only 1000 reach the
// fake, and the rest waits in the socket for write events.
TEST(AsyncTCPSocket, PartialWritesFinishOnWriteEventsAndNothingIsLost) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  PacketLog log(&socket);
  raw->send_limit = 1000;
  const std::string first(5000, 'a');
  const std::string second = "second";

  EXPECT_EQ(socket.Send(first.data(), first.size()), 5000);
  EXPECT_EQ(raw->sent.size(), 1000u);
  // Still writing the first frame: the second is refused as would-block, not dropped as sent.
  EXPECT_EQ(socket.Send(second.data(), second.size()), -1);
  EXPECT_TRUE(IsBlockingErrorCode(socket.GetError()));
  EXPECT_EQ(raw->sent.size(), 1000u);

  // Each write event moves at most 1000 more bytes: 2000, 3000, 4000, 5000, then the last 2. Ready
  // must stay at 0 until the event that empties the buffer.
  while (raw->sent.size() < first.size() + 2) {
    EXPECT_EQ(log.ready, 0);
    raw->RaiseWrite();
  }
  EXPECT_EQ(log.ready, 1);  // raised by the write event that sent the last pending byte
  EXPECT_EQ(socket.Send(second.data(), second.size()), 6);
  EXPECT_EQ(raw->sent, Frame(first) + Frame(second));
}

TEST(AsyncTCPSocket, AWriteTheSocketRefusesDropsThePacket) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  // With a limit of 0 the fake takes nothing. The packet is dropped rather than buffered, since
  // only the later frame shows up in sent.
  raw->send_limit = 0;
  EXPECT_EQ(socket.Send("abc", 3), -1);
  EXPECT_EQ(socket.GetError(), platform::kWsaEwouldblock);
  // npos lifts the per-call limit.
  raw->send_limit = std::string::npos;
  EXPECT_EQ(socket.Send("xy", 2), 2);
  EXPECT_EQ(raw->sent, Frame("xy"));
}

TEST(AsyncTCPSocket, CloseForgetsPendingOutput) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  // Only the first byte of the 6-byte frame, the zero high byte of the length, goes out; Close
  // discards the 5 pending bytes.
  raw->send_limit = 1;
  EXPECT_EQ(socket.Send("abcd", 4), 4);
  EXPECT_EQ(socket.Close(), 0);
  EXPECT_EQ(raw->closes, 1);
  raw->send_limit = std::string::npos;
  EXPECT_EQ(socket.Send("xy", 2), 2);
  EXPECT_EQ(raw->sent, std::string("\x00", 1) + Frame("xy"));
}

TEST(AsyncTCPSocket, SendToOnlyTheConnectedPeer) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  // Any address other than the connected peer is refused with not-connected, and nothing is
  // written.
  EXPECT_EQ(socket.SendTo("ab", 2, SocketAddress("127.0.0.1", 2001)), -1);
  EXPECT_EQ(socket.GetError(), platform::kWsaEnotconn);
  EXPECT_EQ(raw->sent, "");
  EXPECT_EQ(socket.SendTo("ab", 2, raw->remote), 2);
  EXPECT_EQ(raw->sent, Frame("ab"));
}

TEST(AsyncTCPSocket, ReadsFramesSplitAnywhere) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  PacketLog log(&socket);
  // A whole frame plus the header of a 1-byte frame without its body: only AB comes out, and the
  // header waits for the C that follows. The literal is split so that \x02 does not take in the
  // hex digits A and B.
  raw->input = {std::string("\x00\x02" "AB" "\x00\x01", 6)};
  raw->RaiseRead();
  ASSERT_EQ(log.packets, std::vector<std::string>{"AB"});
  EXPECT_EQ(log.senders[0], raw->remote);
  raw->input = {"C"};
  raw->RaiseRead();
  EXPECT_EQ(log.packets, (std::vector<std::string>{"AB", "C"}));
  // A zero-length frame is still a packet: it comes out as an empty string.
  raw->input = {std::string("\x00\x00", 2)};
  raw->RaiseRead();
  EXPECT_EQ(log.packets.back(), "");

  // Many frames, cut into random pieces: every packet comes out whole and in order.
  std::mt19937 random(7);
  // The fixed seed makes the sizes and cuts the same on every run.
  std::vector<std::string> want;
  std::string wire;
  for (int i = 0; i < 200; ++i) {
    // Lengths below 3000, with the fill letter cycling so neighbouring packets differ.
    want.push_back(std::string(random() % 3000, static_cast<char>('a' + i % 26)));
    wire += Frame(want.back());
  }
  want.push_back(std::string(65535, 'z'));  // the largest frame fits the input buffer
  wire += Frame(want.back());
  log.packets.clear();
  for (std::size_t at = 0; at < wire.size();) {
    // Pieces of 1 to 5000 bytes, clamped to what is left; each piece comes with its own read
    // event, so frames split at any byte, headers included.
    const std::size_t piece = std::min<std::size_t>(1 + random() % 5000, wire.size() - at);
    raw->input.push_back(wire.substr(at, piece));
    at += piece;
    raw->RaiseRead();
  }
  EXPECT_EQ(log.packets, want);
}

TEST(AsyncTCPSocket, RecvErrorsOtherThanBlockingAreLogged) {
  test_support::LogCapture capture(LS_ERROR);
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  // With no input queued the fake's Recv reports a blocking error; only the error set next must be
  // logged.
  raw->RaiseRead();  // would block: quiet
  EXPECT_FALSE(capture.Contains("Recv() returned error"));
  raw->recv_error = platform::kWsaEconnreset;
  raw->RaiseRead();
  EXPECT_TRUE(capture.Contains("Recv() returned error: 10054"));
}

// The receiver deletes the socket during its first packet. Two frames arrive in one read, yet only
// one callback may run, and the raw socket dies with the packet socket.
TEST(AsyncTCPSocket, AReceiverMayDeleteTheSocketBetweenPackets) {
  bool raw_destroyed = false;
  auto* raw = new FakeAsyncSocket;
  raw->destroyed_flag = &raw_destroyed;
  auto* socket = new AsyncTCPSocket(raw, false);
  struct Deleter : sigslot::has_slots<> {
    AsyncPacketSocket* victim = nullptr;
    int calls = 0;
    void OnPacket(AsyncPacketSocket*, const char*, std::size_t, const SocketAddress&) {
      ++calls;
      delete victim;
    }
  } deleter;
  deleter.victim = socket;
  socket->SignalReadPacket.Connect(&deleter, &Deleter::OnPacket);
  raw->input = {Frame("one") + Frame("two")};
  raw->RaiseRead();  // raw is gone after this: nothing may touch it or the buffers
  EXPECT_TRUE(raw_destroyed);
  EXPECT_EQ(deleter.calls, 1);
}

TEST(AsyncTCPSocket, StateFollowsTheSocketAndTheListenFlag) {
  struct Case {
    AsyncSocket::ConnState socket_state;
    bool listen;
    AsyncPacketSocket::State want;
  };
  // A listening socket reports bound even while the raw socket is connecting; otherwise the state
  // follows the raw socket's.
  const Case cases[] = {
      {AsyncSocket::CS_CLOSED, false, AsyncPacketSocket::STATE_CLOSED},
      {AsyncSocket::CS_CONNECTING, false, AsyncPacketSocket::STATE_CONNECTING},
      {AsyncSocket::CS_CONNECTING, true, AsyncPacketSocket::STATE_BOUND},
      {AsyncSocket::CS_CONNECTED, false, AsyncPacketSocket::STATE_CONNECTED},
  };
  for (const Case& c : cases) {
    auto* raw = new FakeAsyncSocket;
    AsyncTCPSocket socket(raw, c.listen);
    raw->state = c.socket_state;
    EXPECT_EQ(socket.GetState(), c.want);
  }
}

TEST(AsyncTCPSocket, ConnectAndCloseEventsBecomePacketSocketSignals) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket socket(raw, false);
  PacketLog log(&socket);
  raw->RaiseConnect();
  raw->RaiseClose(platform::kWsaEconnreset);
  EXPECT_EQ(log.connects, 1);
  EXPECT_EQ(log.closes, std::vector<int>{platform::kWsaEconnreset});
}

TEST(AsyncTCPSocket, ListeningSocketAnnouncesConnectionsAndReadsTheirEarlyData) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket listener(raw, true);
  // The listener calls Listen with a backlog of 5 at construction.
  EXPECT_EQ(raw->listen_backlog, 5);
  EXPECT_EQ(listener.GetState(), AsyncPacketSocket::STATE_BOUND);
  PacketLog log(&listener);

  auto* incoming = new FakeAsyncSocket;
  // The accepted socket's buffered input is read when it is accepted, before any read event of its
  // own.
  incoming->input = {Frame("early")};
  raw->pending_accepts.push_back(incoming);
  raw->RaiseRead();
  ASSERT_EQ(log.accepted.size(), 1u);
  EXPECT_EQ(log.accepted[0]->GetState(), AsyncPacketSocket::STATE_CONNECTED);
  EXPECT_EQ(log.packets, std::vector<std::string>{"early"});

  // The connection is a plain framed socket, not a listener.
  EXPECT_EQ(log.accepted[0]->Send("hi", 2), 2);
  EXPECT_EQ(incoming->sent, Frame("hi"));
}

TEST(AsyncTCPSocket, ListenAndAcceptFailuresAreLogged) {
  test_support::LogCapture capture(LS_ERROR);
  auto* raw = new FakeAsyncSocket;
  // Listen fails during construction, and the logged line carries raw->error.
  raw->listen_result = -1;
  raw->error = platform::kWsaEaddrinuse;
  AsyncTCPSocket listener(raw, true);
  EXPECT_TRUE(capture.Contains("Listen() failed with error 10048"));
  // No pending accept, so the accept fails with the blocking code and that is logged too.
  raw->RaiseRead();  // nothing to accept
  EXPECT_TRUE(capture.Contains("TCP accept failed with error 10035"));
}

TEST(AsyncTCPSocket, AnUnwantedConnectionIsNotLeaked) {
  auto* raw = new FakeAsyncSocket;
  AsyncTCPSocket listener(raw, true);
  bool destroyed = false;
  auto* incoming = new FakeAsyncSocket;
  incoming->destroyed_flag = &destroyed;
  raw->pending_accepts.push_back(incoming);
  // With no slot to take it, the listener must delete the accepted connection itself.
  raw->RaiseRead();  // nobody listens to SignalNewConnection
  EXPECT_TRUE(destroyed);
}

// No framing: each read event delivers one datagram whole, and SendTo writes the bytes unchanged.
TEST(AsyncUDPSocket, EachReadEventIsOneDatagram) {
  auto* raw = new FakeAsyncSocket;
  AsyncUDPSocket socket(raw);
  PacketLog log(&socket);
  EXPECT_EQ(socket.GetState(), AsyncPacketSocket::STATE_BOUND);
  raw->input = {"one", "two"};
  raw->RaiseRead();
  raw->RaiseRead();
  EXPECT_EQ(log.packets, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log.senders[1], raw->remote);
  raw->RaiseWrite();
  EXPECT_EQ(log.ready, 1);
  EXPECT_EQ(socket.SendTo("d", 1, raw->remote), 1);
  EXPECT_EQ(raw->sent, "d");
}

TEST(AsyncUDPSocket, AFailedReceiveIsLoggedAndRaisesNothing) {
  test_support::LogCapture capture(LS_INFO);
  auto* raw = new FakeAsyncSocket;
  AsyncUDPSocket socket(raw);
  PacketLog log(&socket);
  // With no input the receive fails as would-block; the failure is logged with the socket's
  // address and no packet is raised.
  raw->RaiseRead();
  EXPECT_TRUE(capture.Contains("AsyncUDPSocket[127.0.0.1:1000] receive failed with error 10035"));
  EXPECT_TRUE(log.packets.empty());
}

TEST(AsyncSocketAdapter, ForwardsCallsAndReraisesEventsAsItself) {
  auto* raw = new FakeAsyncSocket;
  AsyncSocketAdapter adapter(raw);
  // Each handler records "wrong" when the sender is anything other than the adapter, such as the
  // raw socket the event came from.
  struct Events : sigslot::has_slots<> {
    std::vector<std::string> seen;
    AsyncSocket* expected = nullptr;
    void Read(AsyncSocket* s) { seen.push_back(s == expected ? "read" : "wrong"); }
    void Write(AsyncSocket* s) { seen.push_back(s == expected ? "write" : "wrong"); }
    void Connect(AsyncSocket* s) { seen.push_back(s == expected ? "connect" : "wrong"); }
    void Close(AsyncSocket* s, int e) { seen.push_back((s == expected ? "close " : "wrong ") + std::to_string(e)); }
  } events;
  events.expected = &adapter;
  adapter.SignalReadEvent.Connect(&events, &Events::Read);
  adapter.SignalWriteEvent.Connect(&events, &Events::Write);
  adapter.SignalConnectEvent.Connect(&events, &Events::Connect);
  adapter.SignalCloseEvent.Connect(&events, &Events::Close);
  raw->RaiseConnect();
  raw->RaiseRead();
  raw->RaiseWrite();
  raw->RaiseClose(10054);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"connect", "read", "write", "close 10054"}));

  EXPECT_EQ(adapter.Send("ab", 2), 2);
  EXPECT_EQ(raw->sent, "ab");
  EXPECT_EQ(adapter.GetRemoteAddress(), raw->remote);

  // Attach replaces the held socket and destroys the old one, which the flag shows.
  bool destroyed = false;
  raw->destroyed_flag = &destroyed;
  adapter.Attach(new FakeAsyncSocket);
  EXPECT_TRUE(destroyed);  // the adapter owned the socket it held before
}

}  // namespace
}  // namespace talk_base
