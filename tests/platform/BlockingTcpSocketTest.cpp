#include "platform/BlockingTcpSocket.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/error_numbers.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/PacketBytes.h"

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

}  // namespace
}  // namespace platform
