/*
 * Tests SocketStreamAdapter, which presents an AsyncSocket as a ByteStream. Read and write
 * results, state mapping, close and socket events are checked against a scriptable
 * FakeAsyncSocket, and one test makes a real TCP round trip to a local echo server through
 * PhysicalSocketServer. Each socket is handed over raw and the tests never delete it, so the
 * adapter owns it, and Attach(nullptr) destroys the current socket.
 */
#include "talk_base/socket/SocketStreamAdapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "talk_base/socket/PhysicalSocket.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "tests/support/FakeAsyncSocket.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RunServer.h"

namespace talk_base {
namespace {

using test_support::FakeAsyncSocket;

// Records the stream's events and wakes the waiting server, so a wait ends at the event
// rather than at its deadline.
struct StreamEvents : sigslot::has_slots<> {
  // The server is optional: the fake-socket tests pass none and only record events.
  explicit StreamEvents(ByteStream* stream, SocketServer* server = nullptr) : server(server) {
    stream->SignalEvent.Connect(this, &StreamEvents::OnEvent);
  }
  void OnEvent(ByteStream*, int events, int error) {
    seen.push_back({events, error});
    if (server != nullptr) server->WakeUp();
  }
  SocketServer* server;
  std::vector<std::pair<int, int>> seen;
};

TEST(SocketStreamAdapter, ReadResults) {
  auto* raw = new FakeAsyncSocket;
  SocketStreamAdapter stream(raw);
  char buffer[8];
  std::size_t count = 99;
  int error = -7;

  // No input queued on the fake socket means Block.
  EXPECT_EQ(stream.Read(buffer, sizeof(buffer), &count, &error), StreamResult::Block);
  EXPECT_EQ(error, -7);  // a block leaves the error alone

  raw->input = {"abc"};
  // A zero-length read succeeds with count 0 and leaves "abc" for the next read.
  EXPECT_EQ(stream.Read(buffer, 0, &count, &error), StreamResult::Success);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(stream.Read(buffer, sizeof(buffer), &count, &error), StreamResult::Success);
  EXPECT_EQ(std::string(buffer, count), "abc");

  raw->end_of_stream = true;
  EXPECT_EQ(stream.Read(buffer, sizeof(buffer), &count, &error), StreamResult::EndOfStream);

  // A receive error comes back as Error with the socket's code passed out.
  raw->recv_error = platform::kWsaEconnreset;
  EXPECT_EQ(stream.Read(buffer, sizeof(buffer), &count, &error), StreamResult::Error);
  EXPECT_EQ(error, platform::kWsaEconnreset);
}

TEST(SocketStreamAdapter, WriteResults) {
  auto* raw = new FakeAsyncSocket;
  SocketStreamAdapter stream(raw);
  std::size_t count = 0;
  int error = 0;
  // With room for 2 bytes a write of 4 reports Success with count 2; with no room it reports
  // Block, and only "ab" reached the socket.
  raw->send_limit = 2;
  EXPECT_EQ(stream.Write("abcd", 4, &count, &error), StreamResult::Success);
  EXPECT_EQ(count, 2u);
  raw->send_limit = 0;
  EXPECT_EQ(stream.Write("cd", 2, &count, &error), StreamResult::Block);
  EXPECT_EQ(raw->sent, "ab");
}

TEST(SocketStreamAdapter, StateAndCloseFollowTheSocket) {
  auto* raw = new FakeAsyncSocket;
  SocketStreamAdapter stream(raw);
  // Each socket connection state maps to one stream state.
  const std::pair<AsyncSocket::ConnState, StreamState> cases[] = {
      {AsyncSocket::CS_CLOSED, StreamState::Closed},
      {AsyncSocket::CS_CONNECTING, StreamState::Opening},
      {AsyncSocket::CS_CONNECTED, StreamState::Open},
  };
  for (const auto& [socket_state, want] : cases) {
    raw->state = socket_state;
    EXPECT_EQ(stream.GetState(), want);
  }
  stream.Close();
  EXPECT_EQ(raw->closes, 1);
  EXPECT_EQ(stream.GetSocket(), raw);
  // Without a socket the stream reads as Closed.
  EXPECT_EQ(SocketStreamAdapter(nullptr).GetState(), StreamState::Closed);
}

TEST(SocketStreamAdapter, SocketEventsBecomeStreamEvents) {
  auto* raw = new FakeAsyncSocket;
  SocketStreamAdapter stream(raw);
  StreamEvents events(&stream);
  raw->RaiseConnect();
  raw->RaiseRead();
  raw->RaiseWrite();
  raw->error = platform::kWsaEconnreset;
  raw->RaiseClose(platform::kWsaEconnreset);
  // A connect event becomes one event carrying open, read and write together, and the close event
  // carries the socket's error.
  const std::vector<std::pair<int, int>> want = {
      {SE_OPEN | SE_READ | SE_WRITE, 0}, {SE_READ, 0}, {SE_WRITE, 0}, {SE_CLOSE, platform::kWsaEconnreset}};
  EXPECT_EQ(events.seen, want);

  bool destroyed = false;
  raw->destroyed_flag = &destroyed;
  // Attaching null destroys the socket the adapter held.
  stream.Attach(nullptr);
  EXPECT_TRUE(destroyed);
}

TEST(SocketStreamAdapter, TalksToAnEchoServer) {
  test_support::EchoServer echo;
  PhysicalSocketServer server;
  SocketStreamAdapter stream(server.CreateAsyncSocket(PhysicalSocket::kStream));
  StreamEvents events(&stream, &server);
  ASSERT_EQ(stream.GetSocket()->Connect(SocketAddress("127.0.0.1", echo.tcp_port())), 0);
  EXPECT_EQ(stream.GetState(), StreamState::Opening);
  ASSERT_TRUE(test_support::RunUntil(server, [&] { return stream.GetState() == StreamState::Open; }));
  // The first event after connecting is the combined open, read and write one.
  EXPECT_EQ(events.seen.front().first, SE_OPEN | SE_READ | SE_WRITE);

  std::size_t count = 0;
  int error = 0;
  ASSERT_EQ(stream.Write("hello", 5, &count, &error), StreamResult::Success);
  std::string got;
  // Each pass appends whatever one read returns, since the echo may arrive in pieces.
  ASSERT_TRUE(test_support::RunUntil(server, [&] {
    char buffer[16];
    if (stream.Read(buffer, sizeof(buffer), &count, &error) == StreamResult::Success) got.append(buffer, count);
    return got == "hello";
  }));
}

}  // namespace
}  // namespace talk_base
