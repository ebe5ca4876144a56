/*
 * Tests a connection whose receive thread hands each whole frame it reads from a fake file server
 * to one callback, and reports its own ending to another. Each test starts a FakeFileServer in
 * some role and joins it with Open. It then writes encoded packets with SendAll and waits, through
 * Seen, for what the receive thread reported. The tests expect Open and SendAll to return 1 on
 * success and 0 otherwise. Once the connection has ended (hung up by the server, closed, fed a bad
 * frame or destroyed), they expect both calls to return 0 and the error callback to have fired
 * once.
 */
#include "file/OvServer2.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FakeFileServer.h"
#include "tests/support/Recorder.h"

using test_support::FakeFileServer;
using test_support::FileFrame;

namespace fp = file_packet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a connection's receive thread handed over, for the test thread to wait on.
class Seen {
 public:
  // The span is only a view of the thread's buffer, so it is copied into an owned Bytes before the
  // callback returns.
  void Frame(std::span<const std::uint8_t> message) { frames_.Add(Bytes(message.begin(), message.end())); }
  void Error() {
    // errors_ is changed only inside recorder_.Change and read only through recorder_.Read and
    // WaitFor, so the receive thread and the test thread share it through that one recorder.
    recorder_.Change([&] { ++errors_; });
  }
  // Returns false if n frames have not come by kDeadline, so a silent connection fails an ASSERT
  // instead of hanging the test.
  bool WaitFrames(std::size_t n) { return frames_.WaitCount(n, FakeFileServer::kDeadline); }
  bool WaitErrors(int n) {
    return recorder_.WaitFor([&] { return errors_ >= n; }, FakeFileServer::kDeadline);
  }
  // at() throws for a frame not yet recorded instead of reading past the end.
  Bytes FrameAt(std::size_t i) { return frames_.Items().at(i); }
  std::size_t frames() { return frames_.Count(); }
  int errors() {
    return recorder_.Read([&] { return errors_; });
  }

 private:
  test_support::RecordList<Bytes> frames_;
  test_support::Recorder recorder_;  // errors_
  int errors_ = 0;
};

// Both callbacks hold seen by reference, so seen must outlive the connection's receive thread;
// each test declares its Seen before the connection it watches.
void Watch(OvServer2& connection, Seen& seen) {
  connection.SetCallbacks([&seen](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t> m) { seen.Frame(m); },
                          [&seen](int) { seen.Error(); });
}

// Encodes into a kBufferSize buffer, expects the writer to return 0, then trims the buffer to the
// n bytes it reports writing.
Bytes Encoded(int (*write)(const fp::RelayRequest&, std::span<std::uint8_t>, std::size_t*), const fp::RelayRequest& m) {
  Bytes out(fp::kBufferSize);
  std::size_t n = 0;
  EXPECT_EQ(write(m, out, &n), 0);
  out.resize(n);
  return out;
}

// The control frame's second field is always 0 here; only the code varies.
Bytes ControlBytes(std::uint8_t code) {
  Bytes out(fp::kBufferSize);
  std::size_t n = 0;
  EXPECT_EQ(fp::WriteControl(fp::Control{code, 0}, out, &n), 0);
  out.resize(n);
  return out;
}

}  // namespace

TEST(OvServer2, RelaysFramesBetweenASenderAndAReceiver) {
  FakeFileServer relay(FakeFileServer::Role::Relay);
  // Result 0 and a resume offset of 8192, which the sender's ack below must carry back in full.
  relay.SetAnswer(0, 8192);
  Seen sender_seen;
  OvServer2 sender(FakeFileServer::Host(), relay.port());
  Watch(sender, sender_seen);
  ASSERT_EQ(sender.Open(), 1);
  ASSERT_EQ(sender.SendAll(Encoded(fp::WriteRelayRequest, {fp::kRelaySend, {1, 2, "guid-1"}, "a.txt", 9000})), 1);

  Seen receiver_seen;
  OvServer2 receiver(FakeFileServer::Host(), relay.port());
  Watch(receiver, receiver_seen);
  ASSERT_EQ(receiver.Open(), 1);
  ASSERT_EQ(receiver.SendAll(Encoded(fp::WriteRelayRequest, {fp::kRelayReceive, {1, 2, "guid-1"}, "a.txt", 9000})), 1);

  ASSERT_TRUE(sender_seen.WaitFrames(1));
  fp::ServerAck ack;
  ASSERT_EQ(fp::ReadServerAck(sender_seen.FrameAt(0), &ack), 0);
  EXPECT_EQ(ack.result, 0);
  EXPECT_EQ(ack.start_offset, 8192u) << "the resume offset, all 64 bits";

  Bytes data(fp::kBufferSize);
  std::size_t n = 0;
  // 808 bytes of 0x5A, sent as one data frame whose first field is 1, read back below as last.
  const Bytes chunk(808, 0x5A);
  ASSERT_EQ(fp::WriteData(fp::Data{1, 0}, chunk, data, &n), 0);
  ASSERT_EQ(sender.SendAll(std::span(data).first(n)), 1);

  ASSERT_TRUE(receiver_seen.WaitFrames(1));
  fp::Data got;
  // Sized to kDataChunk for the largest chunk; count says how many bytes ReadData filled, so the
  // comparison trims to it.
  Bytes bytes(fp::kDataChunk);
  std::size_t count = 0;
  ASSERT_EQ(fp::ReadData(receiver_seen.FrameAt(0), &got, bytes, &count), 0);
  EXPECT_EQ(got.last, 1);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)), chunk);

  ASSERT_EQ(receiver.SendAll(ControlBytes(fp::kControlReceiverStopped)), 1);
  ASSERT_TRUE(sender_seen.WaitFrames(2));
  fp::Control control;
  ASSERT_EQ(fp::ReadControl(sender_seen.FrameAt(1), &control), 0);
  EXPECT_EQ(control.code, fp::kControlReceiverStopped);

  // The relay's record of the send request names the connection it came on, so its closing can be
  // watched after Close.
  const auto sent_from = relay.WaitForFrame(fp::kRelaySend);
  ASSERT_TRUE(sent_from);
  sender.Close();
  EXPECT_TRUE(relay.WaitForClosed(sent_from->connection)) << "the sender hung up";
  EXPECT_EQ(sender.SendAll(ControlBytes(fp::kControlReceiverStopped)), 0);
}

// The offline list asks on a connection until the server hangs up, then on a new one: the
// one it had says it is closed, and is never made again.
TEST(OvServer2, AServerThatHangsUpLeavesItClosedForGood) {
  FakeFileServer offline(FakeFileServer::Role::OfflineFiles);
  offline.SetOfflineList(77, {});
  Seen seen;
  OvServer2 connection(FakeFileServer::Host(), offline.port());
  Watch(connection, seen);
  Bytes request(fp::kBufferSize);
  std::size_t n = 0;
  ASSERT_EQ(fp::WriteOfflineListRequest({5, 0}, request, &n), 0);
  request.resize(n);

  ASSERT_EQ(connection.Open(), 1);
  ASSERT_EQ(connection.SendAll(request), 1);
  ASSERT_TRUE(seen.WaitFrames(1));
  fp::OfflineList list;
  EXPECT_EQ(fp::ReadOfflineList(seen.FrameAt(0), &list), 0);
  EXPECT_EQ(list.head_u64, 77u);
  // Hangs up the first connection the server accepted; the receive thread must end and report one
  // error.
  offline.CloseConnection(0);
  ASSERT_TRUE(seen.WaitErrors(1));
  EXPECT_FALSE(connection.IsConnected());
  // ConnectionCount staying at 1 below shows this Open made no new connection.
  EXPECT_EQ(connection.Open(), 0) << "a second Open does nothing";
  EXPECT_EQ(connection.SendAll(request), 0);
  EXPECT_EQ(offline.ConnectionCount(), 1);
}

// Three ways the receive thread must end with one error and no frame handed on.
TEST(OvServer2, EndsItsThreadOnAFrameCutShortOrAHeaderTheTablesRefuse) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool hang_up;
  };
  // A control frame cut to its first 10 bytes; the server hangs up after it, so the stream ends
  // mid-frame.
  Bytes half = ControlBytes(fp::kControlComplete);
  half.resize(10);
  const Case cases[] = {
      {"closed in the middle of a frame", half, true},
      {"a length past the buffer", FileFrame(fp::kFolderItem).Take(), false},
      {"a control frame of 14 bytes", FileFrame(fp::kControl).U8(5).U32(0).U8(0).Take(), false},
  };
  // Each case is copied, since c.bytes may be patched below.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // The header-only folder-item frame is the one 8-byte case; the control case is 14 bytes with
    // its six body bytes.
    if (!c.hang_up && c.bytes.size() == 8) c.bytes[4] = 0x7F;  // 0x7F000008: far past the buffer
    FakeFileServer server(FakeFileServer::Role::Pictures);
    Seen seen;
    OvServer2 connection(FakeFileServer::Host(), server.port());
    Watch(connection, seen);
    ASSERT_EQ(connection.Open(), 1);
    // The server must hold the connection before it can write to it.
    ASSERT_TRUE(server.WaitForConnections(1));
    ASSERT_TRUE(server.Send(c.bytes));
    if (c.hang_up) server.CloseConnection();
    ASSERT_TRUE(seen.WaitErrors(1));
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_TRUE(server.WaitForClosed(0)) << "the thread closed the connection as it ended";
    EXPECT_EQ(seen.errors(), 1);
    EXPECT_EQ(seen.frames(), 0u) << "nothing was handed on";
  }
}

TEST(OvServer2, ConnectFailsCleanlyWhenNoOneListens) {
  std::uint16_t port = 0;
  {
    // The server is gone at the end of this block, so nothing is expected to answer on its port.
    FakeFileServer gone(FakeFileServer::Role::Relay);
    port = gone.port();
  }
  OvServer2 connection(FakeFileServer::Host(), port);
  EXPECT_EQ(connection.Open(), 0);
  EXPECT_EQ(connection.SendAll(ControlBytes(1)), 0);
}

// The connection is destroyed while its thread is blocked reading; seen, declared outside the
// block, outlives it.
TEST(OvServer2, DestroyedWhileItsThreadWaitsForAFrame) {
  FakeFileServer relay(FakeFileServer::Role::Relay);
  Seen seen;
  {
    OvServer2 connection(FakeFileServer::Host(), relay.port());
    Watch(connection, seen);
    ASSERT_EQ(connection.Open(), 1);
    ASSERT_TRUE(relay.WaitForConnections(1));
  }
  EXPECT_TRUE(relay.WaitForClosed(0));
  EXPECT_EQ(seen.errors(), 1) << "the thread ended once, woken by the shutdown";
}
