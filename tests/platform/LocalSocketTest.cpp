#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <thread>

#include "platform/error_numbers.h"
#include "platform/event_fd.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

LocalSocketListener MustListen(const char* name) {
  Result<LocalSocketListener> listener = LocalSocketListener::Listen(name);
  EXPECT_TRUE(listener.ok()) << listener.status().message();
  return std::move(listener).value();
}

TEST(LocalSocket, ConnectsByNameAndReportsThePeersEndLikeAPipe) {
  test_support::ScopedRuntimeDir runtime;
  LocalSocketListener listener = MustListen("Orvane_Audio_Pipe_42");
  Result<int> client = ConnectLocalSocket("Orvane_Audio_Pipe_42");
  ASSERT_TRUE(client.ok()) << client.status().message();
  Result<int> server = listener.Accept(5000, -1);
  ASSERT_TRUE(server.ok()) << server.status().message();

  std::uint8_t byte = 0x5A;
  ASSERT_TRUE(SendLocalSocket(*client, &byte, 1).ok());
  ASSERT_EQ(WaitLocalSocket(*server, false, -1, 5000), SocketWait::Ready);
  std::uint8_t got = 0;
  Result<std::size_t> n = ReceiveLocalSocket(*server, &got, 1);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(got, 0x5A);
  EXPECT_EQ(ReceiveLocalSocket(*server, &got, 1).status().code(), kWsaEwouldblock);

  CloseDescriptor(*client);
  ASSERT_EQ(WaitLocalSocket(*server, false, -1, 5000), SocketWait::Ready);
  EXPECT_EQ(ReceiveLocalSocket(*server, &got, 1).status().code(), kErrorBrokenPipe);
  EXPECT_EQ(SendLocalSocket(*server, &byte, 1).status().code(), kErrorNoData);
  CloseDescriptor(*server);
}

TEST(LocalSocket, ConnectFailuresCarryPipeNumbers) {
  test_support::ScopedRuntimeDir runtime;
  EXPECT_EQ(ConnectLocalSocket("nobody_serves_this").status().code(), kErrorFileNotFound);
  EXPECT_EQ(ConnectLocalSocket("../escape").status().code(), kErrorInvalidName);
  EXPECT_EQ(LocalSocketListener::Listen("a/b").status().code(), kErrorInvalidName);
}

TEST(LocalSocket, OneLiveServerPerNameAndADeadOnesFileIsReplaced) {
  test_support::ScopedRuntimeDir runtime;
  {
    LocalSocketListener first = MustListen("p");
    EXPECT_EQ(LocalSocketListener::Listen("p").status().code(), kErrorPipeBusy);
  }
  // What a server that died leaves: the socket file, nobody listening.
  { std::ofstream(runtime.path() + "/p.pipe") << ""; }
  EXPECT_EQ(ConnectLocalSocket("p").status().code(), kErrorFileNotFound);
  LocalSocketListener second = MustListen("p");
  Result<int> client = ConnectLocalSocket("p");
  ASSERT_TRUE(client.ok()) << client.status().message();
  CloseDescriptor(*client);
}

TEST(LocalSocket, AcceptEndsOnItsWakeEventOrTimeOut) {
  test_support::ScopedRuntimeDir runtime;
  LocalSocketListener listener = MustListen("p");
  EXPECT_EQ(listener.Accept(5, -1).status().code(), kErrorTimeout);
  Result<EventFd> wake = EventFd::Create();
  ASSERT_TRUE(wake.ok());
  std::thread stopper([&] { wake->Signal(); });
  EXPECT_EQ(listener.Accept(kWaitInfinite, wake->fd()).status().code(), kErrorOperationAborted);
  stopper.join();
}

}  // namespace
}  // namespace platform
