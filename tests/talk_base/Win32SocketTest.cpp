/*
 * Exercises Win32Socket through a Win32Thread that wraps the test thread. Sockets come from that
 * thread's socket server, and their events are delivered only while a test pumps the window loop
 * through PumpUntil. SocketRecorder hooks all four socket signals and appends one letter per
 * event, so tests can check both which events arrived and their order. Settle then confirms that
 * nothing further was pending. ConnectPair gives each TCP test a loopback listener, a client and
 * the accepted side, and tests cover refused, reset and closed connections, lookups by name,
 * deletion inside handlers, datagrams and options.
 */
#include "talk_base/window/Win32Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/error_numbers.h"
#include "platform/message_loop.h"
#include "talk_base/socket/HostResolverThread.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/window/Win32SocketServer.h"
#include "talk_base/window/Win32Thread.h"
#include "tests/support/FakeResolver.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// Type codes handed to CreateAsyncSocket and CreateSocket.
constexpr int kStream = 1;
constexpr int kDatagram = 2;

// What a socket reported, in order: "R" read, "W" write, "C" connect, "X<error>" close.
struct SocketRecorder : sigslot::has_slots<> {
  // The default constructor lets a recorder exist before its socket, as ConnectPair's on_client
  // does, which is watched as soon as the client is made.
  SocketRecorder() = default;
  explicit SocketRecorder(AsyncSocket* s) { Watch(s); }
  void Watch(AsyncSocket* s) {
    s->SignalReadEvent.Connect(this, &SocketRecorder::OnRead);
    s->SignalWriteEvent.Connect(this, &SocketRecorder::OnWrite);
    s->SignalConnectEvent.Connect(this, &SocketRecorder::OnConnect);
    s->SignalCloseEvent.Connect(this, &SocketRecorder::OnClose);
  }
  // on_read runs after the letter is logged, so a hook that deletes the socket still leaves a
  // complete log in the recorder.
  void OnRead(AsyncSocket* s) {
    log += "R";
    if (on_read) on_read(s);
  }
  void OnWrite(AsyncSocket*) { log += "W"; }
  void OnConnect(AsyncSocket*) { log += "C"; }
  // An orderly close with error 0 logs "X0". closes lets a test wait for any close and then check
  // that there was exactly one.
  void OnClose(AsyncSocket* s, int error) {
    log += 'X';  // two appends, not "X" + text: g++ 12 -O2 warns of a false overlap there
    log += std::to_string(error);
    ++closes;
    if (on_close) on_close(s);
  }
  // This is a substring search, so "CW" matches only where a connect was immediately followed by a
  // write event.
  bool Saw(const std::string& what) const { return log.find(what) != std::string::npos; }

  std::string log;
  int closes = 0;
  std::function<void(AsyncSocket*)> on_read;
  std::function<void(AsyncSocket*)> on_close;
};

// Adapts a lambda to MessageHandler so that Settle can post markers to the queue.
class Handler : public MessageHandler {
 public:
  explicit Handler(std::function<void()> f) : f_(std::move(f)) {}
  void OnMessage(Message*) override { f_(); }

 private:
  std::function<void()> f_;
};

// The test thread is the UI thread: a Win32Thread whose queue and sockets are served by
// the platform message loop this fixture runs.
class Win32SocketTest : public ::testing::Test {
 protected:
  // Every test relies on the test thread being wrapped, so a failure here aborts the test before
  // it runs.
  void SetUp() override { ASSERT_TRUE(ui_.WrapCurrentThread()); }

  // The caller owns the returned socket; tests hold it in a unique_ptr.
  AsyncSocket* Make(int type = kStream) { return ui_.SocketServer()->CreateAsyncSocket(type); }

  // Runs the loop until pred holds; false at the deadline. A condition that no message
  // announces is looked at every slice_ms.
  bool PumpUntil(const std::function<bool()>& pred, int slice_ms = 5000) {
    return test_support::WaitUntil(pred, test_support::WindowLoopStep(slice_ms));
  }

  // Runs the loop through two turns of the queue, so that every event that is ready now
  // has been delivered.
  void Settle() {
    // Each turn waits for its own marker, so the loop has reached the end of the queue twice. mark
    // must run before it leaves scope at the end of its turn, which PumpUntil ensures.
    for (int turn = 0; turn < 2; ++turn) {
      bool ran = false;
      Handler mark([&] { ran = true; });
      ui_.Post(&mark);
      ASSERT_TRUE(PumpUntil([&] { return ran; }));
    }
  }

  // A listener on 127.0.0.1 and a client connected to it, with the accepted side.
  void ConnectPair(std::unique_ptr<AsyncSocket>* client, std::unique_ptr<AsyncSocket>* accepted,
                   SocketRecorder* on_client = nullptr) {
    listener_.reset(Make());
    ASSERT_NE(listener_, nullptr);
    // Port 0 lets the system choose the port; GetLocalAddress then reports the real one for
    // Connect.
    ASSERT_EQ(listener_->Bind(SocketAddress("127.0.0.1", 0)), 0);
    ASSERT_EQ(listener_->Listen(5), 0);
    // The listener's read event means a connection is waiting, so Accept is called only after it.
    SocketRecorder on_listener(listener_.get());
    client->reset(Make());
    // Watching before Connect keeps the client's connect event from being missed.
    if (on_client != nullptr) on_client->Watch(client->get());
    // Connect returns 0 before the connection exists; completion arrives later as a connect event.
    ASSERT_EQ((*client)->Connect(listener_->GetLocalAddress()), 0);
    ASSERT_TRUE(PumpUntil([&] { return on_listener.Saw("R"); }));
    SocketAddress from;
    accepted->reset(listener_->Accept(&from));
    ASSERT_NE(*accepted, nullptr);
    // The accepted peer address equals the client's local address, which shows this is the
    // client's connection.
    EXPECT_EQ(from, (*client)->GetLocalAddress());
  }

  Win32Thread ui_;
  std::unique_ptr<AsyncSocket> listener_;
};

// Makes one Recv of at most 64 bytes. A result of 0 or an error both give an empty string, so
// callers check GetError to tell would-block apart.
std::string RecvAll(AsyncSocket* s) {
  char buffer[64];
  const int n = s->Recv(buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST_F(Win32SocketTest, ConnectAcceptAndTalkBothWays) {
  std::unique_ptr<AsyncSocket> client;
  std::unique_ptr<AsyncSocket> accepted;
  SocketRecorder on_client;
  ConnectPair(&client, &accepted, &on_client);
  SocketRecorder on_accepted(accepted.get());
  EXPECT_EQ(accepted->GetState(), AsyncSocket::CS_CONNECTED);
  // A second Connect on a socket already connecting or connected fails with -1 and kWsaEalready.
  EXPECT_EQ(client->Connect(listener_->GetLocalAddress()), -1);  // still connecting or connected
  EXPECT_EQ(client->GetError(), platform::kWsaEalready);
  // The client must log a connect directly followed by a write event, and the accepted side must
  // become writable.
  ASSERT_TRUE(PumpUntil([&] { return on_client.Saw("CW") && on_accepted.Saw("W"); }));
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CONNECTED);
  EXPECT_EQ(client->GetRemoteAddress(), listener_->GetLocalAddress());

  ASSERT_EQ(client->Send("hello", 5), 5);
  ASSERT_TRUE(PumpUntil([&] { return on_accepted.Saw("R"); }));
  EXPECT_EQ(RecvAll(accepted.get()), "hello");
  ASSERT_EQ(accepted->Send("world", 5), 5);
  ASSERT_TRUE(PumpUntil([&] { return on_client.Saw("R"); }));
  EXPECT_EQ(RecvAll(client.get()), "world");
  // Nothing is left to read, so Recv fails and the error says the call would block.
  EXPECT_EQ(RecvAll(client.get()), "");
  EXPECT_EQ(client->GetError(), platform::kWsaEwouldblock);
  // After Settle the logs must match exactly, which shows that no extra read or write events were
  // still queued.
  Settle();
  EXPECT_EQ(on_client.log, "CWR");
  EXPECT_EQ(on_accepted.log, "WR");
}

TEST_F(Win32SocketTest, ARefusedConnectIsACloseWithItsError) {
  // Listening and then stopping leaves a loopback port with no listener, so a connect to it is
  // refused.
  test_support::LoopbackTcpPeer closed;
  const std::uint16_t port = closed.Listen();
  closed.StopListening();
  std::unique_ptr<AsyncSocket> client(Make());
  SocketRecorder on_client(client.get());
  // The refusal is not seen by Connect; it arrives later through the close signal.
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CONNECTING);
  ASSERT_TRUE(PumpUntil([&] { return on_client.closes > 0; }));
  Settle();
  // The log holds one close with its error code and no connect event before it.
  EXPECT_EQ(on_client.log, "X10061");
  EXPECT_EQ(client->GetError(), platform::kWsaEconnrefused);
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CLOSED);
}

// The reader takes one byte per read event, so the close comes while data waits and
// must be held back until the last byte is read.
TEST_F(Win32SocketTest, APeerCloseAfterDataGivesAllTheDataThenOneClose) {
  test_support::LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  std::unique_ptr<AsyncSocket> client(Make());
  SocketRecorder on_client(client.get());
  std::string got;
  // Only one byte is taken per read event, so every event leaves data waiting and the socket must
  // raise further read events.
  on_client.on_read = [&](AsyncSocket* s) {
    char byte;
    if (s->Recv(&byte, 1) == 1) got += byte;
  };
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil([&] { return on_client.Saw("C"); }));
  ASSERT_TRUE(peer.Write("abcd"));
  // The peer closes right after writing, so its close can arrive while unread bytes are still
  // buffered.
  peer.CloseConnection();
  ASSERT_TRUE(PumpUntil([&] { return on_client.closes > 0; }));
  EXPECT_EQ(got, "abcd");
  Settle();
  EXPECT_EQ(on_client.closes, 1);
  // The log ends with one orderly close carrying error 0, and nothing follows it.
  EXPECT_EQ(on_client.log.substr(on_client.log.size() - 2), "X0");  // nothing after the close
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CLOSED);
}

TEST_F(Win32SocketTest, APeerResetIsACloseWithTheResetError) {
  test_support::LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  std::unique_ptr<AsyncSocket> client(Make());
  SocketRecorder on_client(client.get());
  ASSERT_EQ(client->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil([&] { return on_client.Saw("C"); }));
  // The reset must surface as a close with its own nonzero code; the log is printed if it does
  // not.
  peer.CloseConnection(true);
  ASSERT_TRUE(PumpUntil([&] { return on_client.closes > 0; }));
  EXPECT_TRUE(on_client.Saw("X10054")) << on_client.log;
}

TEST_F(Win32SocketTest, ConnectByNameResolvesWithoutBlockingTheLoop) {
  test_support::LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  std::unique_ptr<AsyncSocket> client(Make());
  SocketRecorder on_client(client.get());
  // Connecting to a name returns 0 at once and leaves the socket CS_CONNECTING while the lookup
  // runs off the loop.
  ASSERT_EQ(client->Connect(SocketAddress("localhost", port)), 0);
  EXPECT_EQ(client->GetState(), AsyncSocket::CS_CONNECTING);
  EXPECT_EQ(client->Connect(SocketAddress("localhost", port)), -1);
  EXPECT_EQ(client->GetError(), platform::kWsaEalready);
  // The wait ends on a connect or a close, so a failure shows up without waiting for the deadline;
  // the first letter must still be C.
  ASSERT_TRUE(PumpUntil([&] { return on_client.Saw("C") || on_client.closes > 0; }));
  EXPECT_EQ(on_client.log.substr(0, 1), "C");
  // The remote address is the resolved numeric address, not the name.
  EXPECT_EQ(client->GetRemoteAddress(), SocketAddress("127.0.0.1", port));

  // While no_such_names is in scope, the lookup of the .invalid name below is expected to fail.
  test_support::ScopedNotFoundNames no_such_names;
  std::unique_ptr<AsyncSocket> lost(Make());
  SocketRecorder on_lost(lost.get());
  ASSERT_EQ(lost->Connect(SocketAddress("no-such-host.invalid", port)), 0);
  ASSERT_TRUE(PumpUntil([&] { return on_lost.closes > 0; }));
  EXPECT_NE(lost->GetError(), 0);
  // The expected log is built from GetError, so the close must carry the same code the socket
  // reports, whatever that code is.
  std::string want(1, 'X');
  want += std::to_string(lost->GetError());
  EXPECT_EQ(on_lost.log, want);
  EXPECT_EQ(lost->GetState(), AsyncSocket::CS_CLOSED);
}

TEST_F(Win32SocketTest, ALookupGivenUpByCloseOrDeleteReportsNothing) {
  test_support::LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  // This count is taken first so the test can later check that both abandoned lookups were freed.
  const int lookups_before = talk_base::HostResolverThread::LiveCount();
  std::unique_ptr<AsyncSocket> closed(Make());
  SocketRecorder on_closed(closed.get());
  ASSERT_EQ(closed->Connect(SocketAddress("localhost", port)), 0);
  std::unique_ptr<AsyncSocket> deleted(Make());
  ASSERT_EQ(deleted->Connect(SocketAddress("localhost", port)), 0);
  // Close during a lookup succeeds at once and the socket is closed straight away.
  EXPECT_EQ(closed->Close(), 0);
  EXPECT_EQ(closed->GetState(), AsyncSocket::CS_CLOSED);
  // Deleting the second socket abandons its lookup without a Close.
  deleted.reset();
  // The socket is free again: a direct connect works and is the only thing it hears.
  ASSERT_EQ(closed->Connect(SocketAddress("127.0.0.1", port)), 0);
  ASSERT_TRUE(PumpUntil([&] { return on_closed.Saw("C"); }));
  Settle();
  // Only the direct connect's events appear; the abandoned lookup produced no connect or close.
  EXPECT_EQ(on_closed.log, "CW");
  // A given-up lookup frees itself through this thread once its worker is done.
  ASSERT_TRUE(PumpUntil([&] { return talk_base::HostResolverThread::LiveCount() <= lookups_before; }, 2));
  Settle();
  // Freeing the lookups reported nothing to the socket that had given one up.
  EXPECT_EQ(on_closed.log, "CW");
}

TEST_F(Win32SocketTest, ASocketDeletedFromItsOwnHandlerIsGoneCleanly) {
  // Runs once with the socket deleted from its read hook and once from its close hook.
  for (const bool in_close : {false, true}) {
    SCOPED_TRACE(in_close ? "deleted in its close handler" : "deleted in its read handler");
    std::unique_ptr<AsyncSocket> client;
    std::unique_ptr<AsyncSocket> accepted;
    ConnectPair(&client, &accepted);
    SocketRecorder on_accepted(accepted.get());
    // Ownership passes to the hook, which deletes the socket, so the unique_ptr must no longer
    // hold it.
    AsyncSocket* raw = accepted.release();
    bool deleted = false;
    auto drop = [&](AsyncSocket* s) {
      EXPECT_EQ(s, raw);
      delete s;
      deleted = true;
    };
    (in_close ? on_accepted.on_close : on_accepted.on_read) = drop;
    // The bytes raise a read event on the accepted side, which is the deletion point in the read
    // case.
    ASSERT_EQ(client->Send("bye", 3), 3);
    if (in_close) {
      // In the close case the read hook drains the bytes instead, and the client's Close raises
      // the close event that deletes the socket.
      on_accepted.on_read = [](AsyncSocket* s) { RecvAll(s); };
      client->Close();
    }
    ASSERT_TRUE(PumpUntil([&] { return deleted; }));
    client->Close();  // more events for the deleted one are on their way, and must be dropped
    // Settle runs the loop past the events still queued for the deleted socket.
    Settle();
  }
}

TEST_F(Win32SocketTest, DatagramsTravelBothWays) {
  std::unique_ptr<AsyncSocket> a(Make(kDatagram));
  std::unique_ptr<AsyncSocket> b(Make(kDatagram));
  ASSERT_NE(a, nullptr);
  // Both ends are bound to loopback ports the system picks, so each has a real address to send to.
  ASSERT_EQ(a->Bind(SocketAddress("127.0.0.1", 0)), 0);
  ASSERT_EQ(b->Bind(SocketAddress("127.0.0.1", 0)), 0);
  SocketRecorder on_b(b.get());
  ASSERT_EQ(a->SendTo("ping", 4, b->GetLocalAddress()), 4);
  ASSERT_TRUE(PumpUntil([&] { return on_b.Saw("R"); }));
  char buffer[16];
  SocketAddress from;
  // RecvFrom returns the datagram's length and fills in the sender's address.
  ASSERT_EQ(b->RecvFrom(buffer, sizeof buffer, &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from, a->GetLocalAddress());
}

TEST_F(Win32SocketTest, OptionsMtuAndCreation) {
  // CreateSocket, not just CreateAsyncSocket, must yield a Win32Socket.
  std::unique_ptr<AsyncSocket> s(ui_.SocketServer()->CreateSocket(kStream));
  ASSERT_NE(dynamic_cast<Win32Socket*>(s.get()), nullptr);
  EXPECT_EQ(s->SetOption(AsyncSocket::OPT_NODELAY, 1), 0);
  int value = 0;
  EXPECT_EQ(s->GetOption(AsyncSocket::OPT_NODELAY, &value), 0);
  EXPECT_EQ(value, 1);
  // Setting an option the socket does not handle returns -1.
  EXPECT_EQ(s->SetOption(static_cast<AsyncSocket::Option>(4), 1), -1);
  std::uint16_t mtu = 0;
  // EstimateMTU on a socket that is not connected fails and sets the not-connected error.
  EXPECT_EQ(s->EstimateMTU(&mtu), -1);
  EXPECT_EQ(s->GetError(), platform::kWsaEnotconn);
  // With 99 as its first argument, creation fails and returns null.
  EXPECT_EQ(ui_.SocketServer()->CreateAsyncSocket(99, kStream), nullptr);
}

}  // namespace
}  // namespace talk_base
