/*
 * Exercises named pipes end to end: a PipeServer and a PipeClient join the two ends of one pipe in
 * this process, values travel through DataOutputStream and DataInputStream, and failures surface
 * as Exception objects whose text the tests compare exactly or by prefix. Every test creates a
 * ScopedRuntimeDir before opening any pipe. MessageOf turns a thrown Exception into its UTF-8
 * message, returning a fixed marker when nothing is thrown, so expected failures read as strings.
 * The cases cover full-duplex transfer from several threads, close waking a blocked read or
 * accept, behaviour after close or after the peer leaves, whole commands under the write lock,
 * name checks, and a server running in another program.
 */
#include "talk_base/pipe/NamedPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/pipe/PipeServer.h"
#include "talk_base/pipe/StringStorage.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// Both ends of one pipe in this process.
struct Connected {
  // Accept blocks until a client arrives, so it runs on another thread while this one connects;
  // GetWithin bounds the wait for the accepted end.
  explicit Connected(const char16_t* name = u"Orvane_Audio_Pipe_42") : server(name) {
    auto accepted = std::async(std::launch::async, [this] { return server.accept(); });
    client = PipeClient::connect(name);
    near_end = test_support::GetWithin(accepted);
  }
  PipeServer server;
  std::unique_ptr<NamedPipe> client;
  std::unique_ptr<NamedPipe> near_end;  // the server's side
};

// Returns the message of the first Exception the action throws, or "(no exception)" when it
// returns normally.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.getMessageUtf8();
  }
  return "(no exception)";
}

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(NamedPipe, CarriesBothDirectionsAtOnceFromTwoThreads) {
  test_support::ScopedRuntimeDir runtime;
  Connected pipe;
  ASSERT_TRUE(pipe.near_end->isServerSide());
  ASSERT_FALSE(pipe.client->isServerSide());
  constexpr std::uint32_t kCount = 20000;  // well past what the socket buffers hold
  // The server side echoes every value plus one on a thread of its own.
  std::thread echo([&] {
    DataInputStream in(pipe.near_end.get());
    DataOutputStream out(pipe.near_end.get());
    for (std::uint32_t i = 0; i < kCount; ++i) out.writeUint32BE(in.readUint32BE() + 1);
  });
  // On the client, one thread writes while another reads the same pipe.
  std::thread writer([&] {
    DataOutputStream out(pipe.client.get());
    for (std::uint32_t i = 0; i < kCount; ++i) out.writeUint32BE(i);
  });
  // Reading here while the writer thread sends keeps both directions draining; a single thread
  // writing every value before reading would stall once the echo side blocks on its own full
  // buffer.
  DataInputStream in(pipe.client.get());
  std::uint32_t wrong = 0;
  // Each mismatch adds one through the bool-to-integer conversion.
  for (std::uint32_t i = 0; i < kCount; ++i) wrong += in.readUint32BE() != i + 1;
  writer.join();
  echo.join();
  EXPECT_EQ(wrong, 0u);
}

TEST(NamedPipe, CloseFromAnotherThreadWakesABlockedRead) {
  test_support::ScopedRuntimeDir runtime;
  Connected pipe;
  std::promise<void> reading;
  auto reader = std::async(std::launch::async, [&] {
    // This only proves the thread started, not that read has begun, which is why two different
    // failure messages are accepted below.
    reading.set_value();
    return MessageOf([&] {
      std::uint8_t byte;
      pipe.client->read(&byte, 1);
    });
  });
  std::future<void> read_begun = reading.get_future();
  test_support::GetWithin(read_begun);
  pipe.client->close();
  const std::string message = test_support::GetWithin(reader);
  // Closed while waiting, or (if close came first) before the read began.
  EXPECT_TRUE(StartsWith(message, "The Pipe's read function failed after GetOverlappedResult calling") ||
              message == "Invalid pipe handle")
      << message;
  // The other end sees the pipe ended.
  EXPECT_TRUE(StartsWith(MessageOf([&] { DataInputStream(pipe.near_end.get()).readUint8(); }),
                         "The Pipe's read function failed after"));
}

TEST(NamedPipe, AfterCloseEveryTransferThrowsAndClosingAgainIsHarmless) {
  test_support::ScopedRuntimeDir runtime;
  Connected pipe;
  // Both ends are checked the same way: a second close throws nothing, and each read or write
  // after close throws the same message.
  for (NamedPipe* end : {pipe.client.get(), pipe.near_end.get()}) {
    end->close();
    EXPECT_NO_THROW(end->close());
    std::uint8_t byte = 1;
    EXPECT_EQ(MessageOf([&] { end->read(&byte, 1); }), "Invalid pipe handle");
    EXPECT_EQ(MessageOf([&] { end->write(&byte, 1); }), "Invalid pipe handle");
  }
}

TEST(NamedPipe, APeerThatWentAwayFailsReadsAndWritesWithThePipesErrors) {
  test_support::ScopedRuntimeDir runtime;
  Connected pipe;
  // Destroying the server end leaves the client talking to a pipe with no peer.
  pipe.near_end.reset();
  std::uint8_t byte = 1;
  EXPECT_EQ(MessageOf([&] { pipe.client->read(&byte, 1); }),
            "The Pipe's read function failed after ReadFile calling (The pipe has been ended.\r\n (109))");
  EXPECT_TRUE(StartsWith(MessageOf([&] { pipe.client->write(&byte, 1); }),
                         "The Pipe's write function failed after WriteFile calling ("));
  // A zero-byte read on the ended pipe fails with this generic message instead of the read error
  // above.
  EXPECT_EQ(MessageOf([&] { pipe.client->read(&byte, 0); }), "Unknown pipe error");
}

TEST(NamedPipe, CommandsWrittenUnderTheWriteLockStayWhole) {
  test_support::ScopedRuntimeDir runtime;
  Connected pipe;
  constexpr std::uint32_t kCommands = 3000;
  // Each command is an id, a sequence number and a string; holding the write lock across all three
  // writes keeps another thread's command from landing between them.
  auto send = [&](std::uint32_t id) {
    // Swallows the exception a writer gets once the pipe is closed below, so the threads end and
    // can be joined.
    MessageOf([&] {
      DataOutputStream out(pipe.client.get());
      for (std::uint32_t i = 0; i < kCommands; ++i) {
        AutoLock whole(pipe.client->getWriteLock());
        out.writeUint32BE(id);
        out.writeUint32BE(i);
        out.writeUtf8String(id == 6 ? u"volume" : u"mute");
      }
    });
  };
  std::thread a(send, 6), b(send, 9);
  // Reads on a thread of its own: a torn command puts the reader out of step; closing the
  // pipe then ends both the reader and the writers instead of leaving them waiting. The
  // wait is long: it only bounds that failure, never a whole read on a slow machine.
  auto broken = std::async(std::launch::async, [&] {
    // Indexed by command id; ten slots cover ids 6 and 9, and each slot holds the next sequence
    // number expected from that writer.
    std::uint32_t next[10] = {};
    return MessageOf([&] {
      DataInputStream in(pipe.near_end.get());
      for (std::uint32_t n = 0; n < 2 * kCommands; ++n) {
        const std::uint32_t id = in.readUint32BE();
        if (id != 6 && id != 9) throw Exception("torn command: id " + std::to_string(id));
        if (in.readUint32BE() != next[id]++) throw Exception("torn command: sequence");
        if (in.readUtf8String() != (id == 6 ? "volume" : "mute")) throw Exception("torn command: text");
      }
    });
  });
  // The wait ends early when the reader finishes; either way the pipe is closed next so blocked
  // writers and the reader can return.
  broken.wait_for(std::chrono::minutes(1));
  pipe.near_end->close();
  a.join();
  b.join();
  EXPECT_EQ(broken.get(), "(no exception)");
}

TEST(PipeServer, CloseWakesAWaitingAccept) {
  test_support::ScopedRuntimeDir runtime;
  PipeServer server(u"OrvaneViewer_Control_Pipe");
  auto accepting = std::async(std::launch::async, [&] { return MessageOf([&] { server.accept(); }); });
  // Closing while accept is waiting makes accept throw this message instead of blocking on.
  server.close();
  EXPECT_EQ(test_support::GetWithin(accepting),
            "GetOverlappedResult() failed after the ConnectNamedPipe() call, error code = 996");
}

TEST(PipeNames, CheckedBeforeTheyBecomePaths) {
  test_support::ScopedRuntimeDir runtime;
  struct Case {
    std::u16string name;
    std::string connect_message;
  };
  // Only the first name is well formed and simply unserved; the rest, including a name of 65
  // characters, are refused as names with a different code.
  const Case cases[] = {
      {u"nobody_serves_this", "Connect to pipe server failed, error code = 2"},
      {u"../escape", "Connect to pipe server failed, error code = 123"},
      {u"a/b", "Connect to pipe server failed, error code = 123"},
      {u"..", "Connect to pipe server failed, error code = 123"},
      {u"", "Connect to pipe server failed, error code = 123"},
      {std::u16string(65, u'p'), "Connect to pipe server failed, error code = 123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { PipeClient::connect(c.name.c_str()); }), c.connect_message);
    // Only names refused for their form are tried on the server side too, where they must fail
    // with the same code.
    if (c.connect_message.ends_with("123")) {
      EXPECT_EQ(MessageOf([&] { PipeServer server(c.name.c_str()); }), "CreateNamedPipe failed, error code = 123");
    }
  }
  PipeServer first(u"taken");
  // A second server cannot take a name while the first still holds it.
  EXPECT_EQ(MessageOf([&] { PipeServer second(u"taken"); }), "CreateNamedPipe failed, error code = 231");
}

TEST(NamedPipeAcrossProcesses, ConnectsToAServerInAnotherProgram) {
  test_support::ScopedRuntimeDir runtime;
  test_support::PeerProgram peer({"pipe-echo", "Orvane_Audio_Pipe_7"});
  // Waiting for this line keeps the connect from running before the other program has created its
  // pipe.
  ASSERT_EQ(peer.ReadLine(), "listening");
  std::unique_ptr<NamedPipe> pipe = PipeClient::connect(u"Orvane_Audio_Pipe_7");
  DataOutputStream out(pipe.get());
  DataInputStream in(pipe.get());
  out.writeUint32BE(0);
  // The text includes a two-byte UTF-8 character and one outside the Basic Multilingual Plane, so
  // conversion between UTF-16 and UTF-8 is checked both ways.
  out.writeUtf8String(u"voice.example:8000 \u00e9\U0001F600");
  EXPECT_EQ(in.readUint32BE(), 1u);
  StringStorage echoed;
  in.readUTF8(&echoed);
  EXPECT_EQ(std::u16string(echoed.getString()), u"voice.example:8000 \u00e9\U0001F600");
  pipe->close();
  // The peer reports the read failure caused by the close, then exits with status 0.
  EXPECT_TRUE(StartsWith(peer.ReadLine(), "ended: The Pipe's read function failed after"));
  EXPECT_EQ(peer.WaitExit(), 0);
}

}  // namespace
}  // namespace talk_base
