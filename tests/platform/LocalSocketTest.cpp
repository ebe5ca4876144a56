/*
 * Tests the local socket layer, in which a listener takes a name, clients connect by that name,
 * and failures come back as the pipe error numbers from error_numbers.h. Each test first creates a
 * ScopedRuntimeDir, and the listener's files are then looked for under that folder's path(). A
 * listener's life is followed through its two files, "<name>.pipe" and "<name>.pipe-owner". These
 * appear while it listens, go when it is destroyed or calls RemoveFiles(), and are cleared by
 * RemoveStalePipeFiles only when no server owns them. Accept is also shown ending on a timeout or
 * on a wake event's descriptor.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/event_fd.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in
// functions returning void, and this helper returns the listener.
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
  // The second argument is a wake descriptor, with -1 meaning none; the last test passes an
  // EventFd's descriptor there instead.
  Result<int> server = listener.Accept(test_support::kWaitDeadlineMs, -1);
  ASSERT_TRUE(server.ok()) << server.status().message();

  std::uint8_t byte = 0x5A;
  ASSERT_TRUE(SendLocalSocket(*client, &byte, 1).ok());
  // The receive is non-blocking, so the test waits for Ready first; a second receive with nothing
  // queued reports kWsaEwouldblock instead of blocking.
  ASSERT_EQ(WaitLocalSocket(*server, false, -1, test_support::kWaitDeadlineMs), SocketWait::Ready);
  std::uint8_t got = 0;
  Result<std::size_t> n = ReceiveLocalSocket(*server, &got, 1);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(got, 0x5A);
  EXPECT_EQ(ReceiveLocalSocket(*server, &got, 1).status().code(), kWsaEwouldblock);

  CloseDescriptor(*client);
  // Closing the client wakes the server's wait too, but a closed peer reads as kErrorBrokenPipe
  // instead of a zero-byte read, and a send to it fails with kErrorNoData.
  ASSERT_EQ(WaitLocalSocket(*server, false, -1, test_support::kWaitDeadlineMs), SocketWait::Ready);
  EXPECT_EQ(ReceiveLocalSocket(*server, &got, 1).status().code(), kErrorBrokenPipe);
  EXPECT_EQ(SendLocalSocket(*server, &byte, 1).status().code(), kErrorNoData);
  CloseDescriptor(*server);
}

TEST(LocalSocket, ConnectFailuresCarryPipeNumbers) {
  test_support::ScopedRuntimeDir runtime;
  // An unserved name means file-not-found, and a name holding a path separator is refused as
  // kErrorInvalidName by both Connect and Listen.
  EXPECT_EQ(ConnectLocalSocket("nobody_serves_this").status().code(), kErrorFileNotFound);
  EXPECT_EQ(ConnectLocalSocket("../escape").status().code(), kErrorInvalidName);
  EXPECT_EQ(LocalSocketListener::Listen("a/b").status().code(), kErrorInvalidName);
}

TEST(LocalSocket, OneLiveServerPerNameAndADeadOnesFileIsReplaced) {
  test_support::ScopedRuntimeDir runtime;
  {
    LocalSocketListener first = MustListen("p");
    // The first listener is still in scope, so a second Listen on "p" is refused as busy.
    EXPECT_EQ(LocalSocketListener::Listen("p").status().code(), kErrorPipeBusy);
  }
  // What a server that died leaves: the socket file, nobody listening.
  { std::ofstream(runtime.path() + "/p.pipe") << ""; }
  // A socket file with no listener behind it still reads as file-not-found, and the following
  // Listen takes the name over.
  EXPECT_EQ(ConnectLocalSocket("p").status().code(), kErrorFileNotFound);
  LocalSocketListener second = MustListen("p");
  Result<int> client = ConnectLocalSocket("p");
  ASSERT_TRUE(client.ok()) << client.status().message();
  CloseDescriptor(*client);
}

// The names are sorted so the comparison with an expected vector does not depend on directory
// iteration order.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The runtime folder holds a pipe's files only while its server lives; what a killed
// server left is removed by whoever finds it, but a live server's files never are.
TEST(LocalSocket, APipesFilesLiveAsLongAsItsServer) {
  test_support::ScopedRuntimeDir runtime;
  const std::vector<std::string> both = {"p.pipe", "p.pipe-owner"};
  { LocalSocketListener listener = MustListen("p"); }
  // Destroying the listener took both files with it.
  EXPECT_TRUE(FilesIn(runtime.path()).empty());

  {
    LocalSocketListener listener = MustListen("p");
    EXPECT_EQ(FilesIn(runtime.path()), both);
    // With the owning listener alive, RemoveStalePipeFiles reports false and leaves both files in
    // place.
    EXPECT_FALSE(RemoveStalePipeFiles("p"));
    EXPECT_EQ(FilesIn(runtime.path()), both);
    // A program that ends without destructors removes them itself, and its listener
    // then removes nothing of a server that came after.
    listener.RemoveFiles();
    EXPECT_TRUE(FilesIn(runtime.path()).empty());
    { std::ofstream(runtime.path() + "/p.pipe") << "another server's"; }
  }
  // The listener's destructor ran after RemoveFiles() and left alone the p.pipe that another
  // server wrote.
  EXPECT_EQ(FilesIn(runtime.path()), std::vector<std::string>{"p.pipe"});

  { std::ofstream(runtime.path() + "/p.pipe-owner") << ""; }  // a killed server's pair
  // Both files are present with no live server behind them, so they count as stale and are
  // removed.
  EXPECT_TRUE(RemoveStalePipeFiles("p"));
  EXPECT_TRUE(FilesIn(runtime.path()).empty());
}

TEST(LocalSocket, AcceptEndsOnItsWakeEventOrTimeOut) {
  test_support::ScopedRuntimeDir runtime;
  LocalSocketListener listener = MustListen("p");
  // With no client, a 5 ms Accept ends with kErrorTimeout.
  EXPECT_EQ(listener.Accept(5, -1).status().code(), kErrorTimeout);
  Result<EventFd> wake = EventFd::Create();
  ASSERT_TRUE(wake.ok());
  // The stopper may signal before or after Accept starts waiting; the test expects
  // kErrorOperationAborted from the infinite wait either way.
  std::thread stopper([&] { wake->Signal(); });
  EXPECT_EQ(listener.Accept(kWaitInfinite, wake->fd()).status().code(), kErrorOperationAborted);
  stopper.join();
}

}  // namespace
}  // namespace platform
