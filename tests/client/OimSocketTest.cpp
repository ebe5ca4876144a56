/*
 * Exercises OimSocket over a fake async socket that TestServer creates, with test code raising the
 * connect, write and close events by hand. It checks the connected signal, keeping the bytes the
 * socket will not take, draining them on a write event, and reporting a real send error. It also
 * checks that a peer close and a local close are each reported once, and that reads stop when
 * input runs out.
 */
#include "client/OimSocket.h"

#include <gtest/gtest.h>

#include <string>

#include "talk_base/thread/SocketServer.h"
#include "tests/support/FakeAsyncSocket.h"

namespace {

// Takes what the send limit allows; with reset_on_send set it fails as a dropped
// connection does.
class TestSocket : public test_support::FakeAsyncSocket {
 public:
  bool reset_on_send = false;
  // With reset_on_send set, every send fails with -1 and sets error 10054, which the fake reports
  // as its socket error.
  int Send(const void* data, std::size_t length) override {
    if (!reset_on_send) return FakeAsyncSocket::Send(data, length);
    error = 10054;
    return -1;
  }
};

class TestServer : public talk_base::SocketServer {
 public:
  TestSocket* last = nullptr;
  talk_base::AsyncSocket* CreateSocket(int, int) override { return nullptr; }
  // Remembers the most recent socket so the test can set its limits and raise its events.
  talk_base::AsyncSocket* CreateAsyncSocket(int, int) override { return last = new TestSocket; }
  using SocketServer::CreateAsyncSocket;
  using SocketServer::CreateSocket;
  void SetMessageQueue(talk_base::MessageQueue*) override {}
  // Wait returns at once, since the test drives every socket event itself.
  bool Wait(int, bool) override { return true; }
  void WakeUp() override {}
};

struct Events : sigslot::has_slots<> {
  int connected = 0, closed = 0;
  std::vector<int> close_events;
  void OnConnected() { ++connected; }
  void OnClosed() { ++closed; }
  void OnCloseEvent(int e) { close_events.push_back(e); }
};

TEST(OimSocket, BuffersWhatTheSocketCannotTakeAndReportsARealSendError) {
  TestServer server;
  OimSocket socket(0, &server);
  Events events;
  socket.SignalConnected.Connect(&events, &Events::OnConnected);
  socket.SignalClosed.Connect(&events, &Events::OnClosed);
  socket.SignalCloseEvent.Connect(&events, &Events::OnCloseEvent);
  ASSERT_TRUE(socket.Connect(talk_base::SocketAddress("127.0.0.1", 9)));
  ASSERT_NE(server.last, nullptr);
  server.last->RaiseConnect();
  EXPECT_EQ(events.connected, 1);
  EXPECT_EQ(socket.state(), OimSocket::STATE_OPEN);

  const std::string bytes = "0123456789";
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  server.last->send_limit = 0;  // would block: kept, not an error
  // A send limit of 0 counts as would-block, so Write still succeeds and all 10 bytes stay in
  // OimSocket's buffer.
  EXPECT_TRUE(socket.Write(data, bytes.size()));
  EXPECT_EQ(socket.buffered(), 10u);
  server.last->send_limit = 4;  // a write event drains it in as many sends as it takes
  server.last->RaiseWrite();
  // With a limit of 4, one write event drains the 10 bytes in three sends of 4, 4 and 2, in order.
  EXPECT_EQ(server.last->sent, bytes);
  EXPECT_EQ(socket.buffered(), 0u);

  server.last->reset_on_send = true;
  // With the buffer empty, the failing send makes Write return false. 10054 is then readable both
  // as the last send error and as the socket error.
  EXPECT_FALSE(socket.Write(data, 3));
  EXPECT_EQ(socket.last_send_error(), 10054);
  EXPECT_EQ(socket.GetError(), 10054);

  // The peer's close code reaches SignalCloseEvent. A later local Close returns false and raises
  // no SignalClosed.
  server.last->RaiseClose(10053);
  EXPECT_EQ(events.close_events, std::vector<int>{10053});
  EXPECT_FALSE(socket.Close());  // already closed by the peer: no second report
  EXPECT_EQ(events.closed, 0);
}

TEST(OimSocket, CloseReportsOnceAndReadStopsAtTheEnd) {
  TestServer server;
  OimSocket socket(0, &server);
  Events events;
  socket.SignalClosed.Connect(&events, &Events::OnClosed);
  ASSERT_TRUE(socket.Connect(talk_base::SocketAddress("127.0.0.1", 9)));
  server.last->RaiseConnect();
  server.last->input.push_back("abc");
  std::uint8_t buffer[8];
  std::size_t count = 0;
  // Read returns the three queued bytes and their count. A second read returns false once the
  // fake's input is empty, as a would-block read does.
  ASSERT_TRUE(socket.Read(buffer, sizeof(buffer), &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "abc");
  EXPECT_FALSE(socket.Read(buffer, sizeof(buffer), &count));  // nothing more: would block
  // Only the first Close returns true and raises SignalClosed; the second returns false.
  EXPECT_TRUE(socket.Close());
  EXPECT_FALSE(socket.Close());
  EXPECT_EQ(events.closed, 1);
}

}  // namespace
