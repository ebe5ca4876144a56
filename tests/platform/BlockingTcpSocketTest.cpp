#include "platform/BlockingTcpSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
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

// A connection on loopback: `accepted` is the listener's side of it.
void ConnectPair(BlockingTcpSocket* accepted, BlockingTcpSocket* connecting) {
  BlockingTcpSocket listener;
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  ASSERT_EQ(listener.Create(), 0);
  ASSERT_EQ(listener.Bind(FakeServiceServer::AddressNetworkOrder(), 0), 0);
  ASSERT_EQ(listener.Listen(1), 0);
  ASSERT_EQ(listener.LocalAddress(&ip, &port), 0);
  ASSERT_EQ(connecting->Create(), 0);
  ASSERT_EQ(connecting->Connect(ip, port), 0);
  ASSERT_EQ(listener.Accept(accepted, &ip, &port), 0);
}

// How one side ends is what the other reads: an orderly end after the bytes sent before
// it, or a reset; a receive woken on the one side tells the other nothing.
TEST(BlockingTcpSocket, TheOtherSideReadsAnOrderlyEndOrAReset) {
  struct Case {
    const char* what;
    bool reset_on_close;
    bool wake_receive;  // a receive of this side is woken first
    bool close;         // else only the sending side is shut
    long other_gets;
    int other_error;
  };
  const Case cases[] = {
      {"its sending side shut, to be reset on close", true, false, false, 0, 0},
      {"closed", false, false, true, 0, 0},
      {"closed to reset", true, false, true, -1, kWsaEconnreset},
      {"its receive woken, then closed to reset", true, true, true, -1, kWsaEconnreset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockingTcpSocket side, other;
    ConnectPair(&side, &other);
    ASSERT_EQ(side.SetResetOnClose(c.reset_on_close), 0);
    if (c.wake_receive) {
      long woken = -2;
      std::thread reader([&] {
        std::uint8_t byte;
        woken = side.Receive(&byte, 1);
      });
      side.ShutdownReceive();
      reader.join();
      EXPECT_EQ(woken, 0);
    }
    std::uint8_t bytes[4] = {};
    if (c.close) {
      side.Close();
    } else {
      ASSERT_EQ(side.SendAll("abc", 3), 0);
      ASSERT_EQ(side.ShutdownSend(), 0);
      std::size_t got = 0;
      while (got < 3) {
        const long n = other.Receive(bytes + got, 3 - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
      }
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
    }
    EXPECT_EQ(other.Receive(bytes, sizeof(bytes)), c.other_gets);
    if (c.other_gets < 0) {
      EXPECT_EQ(BlockingTcpSocket::LastError(), c.other_error);
    }
    if (!c.close) {
      ASSERT_EQ(other.SendAll("x", 1), 0);
      EXPECT_EQ(side.Receive(bytes, sizeof(bytes)), 1) << "a side shut for sending still receives";
    }
  }
}

// What the kernel shows of one of this process's threads: whether it sleeps in a call,
// and how often it has given up the processor to wait (a wait that ends, by data or by
// its time-out, adds one; -1 once the thread has gone).
bool ThreadSleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t name_end = line.rfind(')');  // the name may hold spaces and brackets
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

long WaitsOf(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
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

  // The second piece goes once the reader sleeps in its receive with the first one there,
  // which a receive without the mark would have returned alone.
  ASSERT_EQ(socket.SetReceiveLowWater(1000, 10000), 0);
  std::atomic<pid_t> reader_tid{0};
  std::atomic<long> got{-2};
  std::thread gathering([&] {
    reader_tid = ::gettid();
    got = socket.Receive(buffer.data(), buffer.size());
  });
  ASSERT_TRUE(server.Send(std::vector<std::uint8_t>(400, 1)));
  const bool asleep = test_support::WaitUntil(
      [&] { return got != -2 || (reader_tid != 0 && ThreadSleeps(reader_tid)); }, test_support::PollStep());
  ASSERT_TRUE(server.Send(std::vector<std::uint8_t>(800, 2)));
  gathering.join();
  EXPECT_TRUE(asleep);
  EXPECT_EQ(got.load(), 1200) << "both pieces in one receive";

  ASSERT_EQ(socket.SetReceiveLowWater(1000, 50), 0);
  ASSERT_TRUE(server.Send(std::vector<std::uint8_t>(10, 3)));
  got = -2;
  std::thread reader([&] { got = socket.Receive(buffer.data(), buffer.size()); });
  const bool arrived = test_support::WaitUntil([&] { return got != -2; }, test_support::PollStep());
  if (!arrived) socket.Shutdown();  // the test ends either way
  reader.join();
  EXPECT_TRUE(arrived);
  EXPECT_EQ(got.load(), 10);

  // With nothing to come, the receive's waits time out one after another and it waits
  // again each time: none surfaces as a failure, and the shutdown ends it as a close.
  ASSERT_EQ(socket.SetReceiveLowWater(1000, 1), 0);
  got = -2;
  reader_tid = 0;
  std::thread waiting([&] {
    reader_tid = ::gettid();
    got = socket.Receive(buffer.data(), buffer.size());
  });
  ASSERT_TRUE(test_support::WaitUntil([&] { return reader_tid != 0; }, test_support::PollStep()));
  const long waits_before = WaitsOf(reader_tid);
  const bool waited = test_support::WaitUntil(
      [&] { return got != -2 || WaitsOf(reader_tid) >= waits_before + 3; }, test_support::PollStep());
  socket.Shutdown();
  waiting.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(got.load(), 0);
}

}  // namespace
}  // namespace platform
