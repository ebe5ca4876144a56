#include "platform/BlockingTcpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/SilentListener.h"
#include "tests/support/TcpTable.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

using test_support::FakeServiceServer;

TEST(BlockingTcpSocket, SendsAFrameAndReceivesTheAnswer) {
  FakeServiceServer server;
  server.Answer(1100000, [&](const test_support::ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(1100000, {}, p.sequence)};
  });
  BlockingTcpSocket socket;
  ASSERT_EQ(socket.Create(), 0);
  ASSERT_EQ(socket.Connect(FakeServiceServer::AddressNetworkOrder(), server.port()), 0);
  const auto frame = test_support::ServiceFrame(1100000, {}, 9);
  ASSERT_EQ(socket.SendAll(frame.data(), frame.size()), 0);

  std::uint8_t answer[20];
  std::size_t got = 0;
  while (got < sizeof(answer)) {
    const long n = socket.Receive(answer + got, sizeof(answer) - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(test_support::LoadU32(answer, 0), 1100000u);
  EXPECT_EQ(test_support::LoadU32(answer, 8), 9u);
}

TEST(BlockingTcpSocket, ReportsRefusalAndPeerCloseAsWinsockNumbers) {
  std::uint16_t dead_port;
  {
    FakeServiceServer gone;
    dead_port = gone.port();
  }
  BlockingTcpSocket refused;
  ASSERT_EQ(refused.Create(), 0);
  EXPECT_EQ(refused.Connect(FakeServiceServer::AddressNetworkOrder(), dead_port), kWsaEconnrefused);
  BlockingTcpSocket refused_in_two_steps;  // the refusal comes from whichever step meets it
  ASSERT_EQ(refused_in_two_steps.Create(), 0);
  int error = refused_in_two_steps.StartConnect(FakeServiceServer::AddressNetworkOrder(), dead_port);
  if (error == kWsaEwouldblock) error = refused_in_two_steps.FinishConnect();
  EXPECT_EQ(error, kWsaEconnrefused);

  FakeServiceServer server;
  BlockingTcpSocket socket;
  ASSERT_EQ(socket.Create(), 0);
  ASSERT_EQ(socket.Connect(FakeServiceServer::AddressNetworkOrder(), server.port()), 0);
  ASSERT_TRUE(server.WaitForConnections(1));
  server.CloseConnection(0);
  std::uint8_t byte;
  EXPECT_EQ(socket.Receive(&byte, 1), 0);
}

TEST(BlockingTcpSocket, ShutdownWakesABlockedReceive) {
  FakeServiceServer server;
  BlockingTcpSocket socket;
  ASSERT_EQ(socket.Create(), 0);
  ASSERT_EQ(socket.Connect(FakeServiceServer::AddressNetworkOrder(), server.port()), 0);
  long result = 1;
  std::thread reader([&] {
    std::uint8_t byte;
    result = socket.Receive(&byte, 1);
  });
  socket.Shutdown();
  reader.join();
  EXPECT_LE(result, 0);
}

// A connect in two steps ends with its handshake, after which the socket blocks as one
// connected in one step; against a server that drops the handshake, a shutdown from
// another thread ends the wait.
TEST(BlockingTcpSocket, AConnectInTwoStepsEndsWithItsHandshakeOrAShutdown) {
  FakeServiceServer server;
  server.Answer(1100000, [&](const test_support::ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(1100000, {}, p.sequence)};
  });
  BlockingTcpSocket socket;
  ASSERT_EQ(socket.Create(), 0);
  const int started = socket.StartConnect(FakeServiceServer::AddressNetworkOrder(), server.port());
  ASSERT_TRUE(started == 0 || started == kWsaEwouldblock) << started;
  if (started != 0) {
    ASSERT_EQ(socket.FinishConnect(), 0);
  }
  const auto frame = test_support::ServiceFrame(1100000, {}, 9);
  ASSERT_EQ(socket.SendAll(frame.data(), frame.size()), 0);
  std::uint8_t answer[20];
  std::size_t got = 0;
  while (got < sizeof(answer)) {
    const long n = socket.Receive(answer + got, sizeof(answer) - got);  // would fail with 10035 if it did not block
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }

  test_support::SilentListener silent;
  BlockingTcpSocket waiting;
  ASSERT_EQ(waiting.Create(), 0);
  ASSERT_EQ(waiting.StartConnect(FakeServiceServer::AddressNetworkOrder(), silent.port()), kWsaEwouldblock);
  auto finished = std::async(std::launch::async, [&] { return waiting.FinishConnect(); });
  ASSERT_TRUE(test_support::WaitForConnectsUnderWay(silent.port(), 1, test_support::kWaitDeadline));
  waiting.Shutdown();
  EXPECT_EQ(test_support::GetWithin(finished), kWsaEconnreset);

  // Shut once the handshake is done, it finishes as connected, and reads the end at once.
  const int up = test_support::LoopbackSocketsTo(server.port(), test_support::TcpState::Established);  // the first's
  BlockingTcpSocket shut;
  ASSERT_EQ(shut.Create(), 0);
  const int begun = shut.StartConnect(FakeServiceServer::AddressNetworkOrder(), server.port());
  ASSERT_TRUE(begun == 0 || begun == kWsaEwouldblock) << begun;
  ASSERT_TRUE(test_support::WaitUntil(
      [&] { return test_support::LoopbackSocketsTo(server.port(), test_support::TcpState::Established) > up; },
      test_support::PollStep()));
  shut.Shutdown();
  EXPECT_EQ(shut.FinishConnect(), 0);
  EXPECT_EQ(shut.Receive(answer, sizeof(answer)), 0);
}

// A low-water mark makes one Receive take a long stream's pieces together, yet a
// message shorter than the mark still arrives after the wait, and a shutdown still wakes.
TEST(BlockingTcpSocket, ALowWaterMarkGathersPiecesButLetsAShortMessageThrough) {
  FakeServiceServer server;
  BlockingTcpSocket socket;
  ASSERT_EQ(socket.Create(), 0);
  ASSERT_EQ(socket.Connect(FakeServiceServer::AddressNetworkOrder(), server.port()), 0);
  ASSERT_TRUE(server.WaitForConnections(1));
  std::vector<std::uint8_t> buffer(4096);

  ASSERT_EQ(socket.SetReceiveLowWater(1000, 10000), 0);
  ASSERT_TRUE(server.Send(std::vector<std::uint8_t>(400, 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(server.Send(std::vector<std::uint8_t>(800, 2)));
  EXPECT_EQ(socket.Receive(buffer.data(), buffer.size()), 1200) << "both pieces in one receive";

  ASSERT_EQ(socket.SetReceiveLowWater(1000, 50), 0);
  ASSERT_TRUE(server.Send(std::vector<std::uint8_t>(10, 3)));
  std::atomic<long> got{-2};
  std::thread reader([&] { got = socket.Receive(buffer.data(), buffer.size()); });
  const bool arrived = test_support::WaitUntil([&] { return got != -2; }, test_support::PollStep());
  if (!arrived) socket.Shutdown();  // the test ends either way
  reader.join();
  EXPECT_TRUE(arrived);
  EXPECT_EQ(got.load(), 10);

  std::thread waiting([&] { got = socket.Receive(buffer.data(), buffer.size()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // past a few waits with nothing
  socket.Shutdown();
  waiting.join();
  EXPECT_LE(got.load(), 0);
}

}  // namespace
}  // namespace platform
