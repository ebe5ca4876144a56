/*
 * These tests run AsyncNetIO against a fake voice server over loopback and check each part of the
 * link: connecting, turning the TCP stream into whole records, reporting errors, keep-alives, a
 * full send backlog, filtering datagrams, and shutdown. A test either builds a Link, which
 * connects and starts the network thread, or builds the object by hand to test a connection that
 * fails. The recording handler and console capture what the thread reports, and the tests wait on
 * them instead of sleeping.
 */
#include "sonavel/AsyncNetIO.h"

#include <gtest/gtest.h>

#include "tests/sonavel/VoiceFakes.h"
#include "tests/support/FakeVoiceServer.h"
#include "tests/support/LoopbackPeer.h"

namespace sonavel {
namespace {

using sonavel_test::RecordingConsole;
using sonavel_test::RecordingHandler;
using test_support::FakeVoiceServer;
using test_support::VoiceBytes;
using test_support::VoiceControlRecord;

constexpr std::uint32_t kOwnId = 20001;

// The network object connected to the fake server, its thread running.
struct Link {
  // These are EXPECT checks and not ASSERT checks because gtest's fatal assertions can only be
  // used in functions that return void, which a constructor does not.
  explicit Link(FakeVoiceServer& server, NetIOTimings timings = {}) : net(&handler, &console, kOwnId, timings) {
    EXPECT_EQ(net.Initialise("127.0.0.1", server.port()), 0);
    EXPECT_EQ(net.Start(), 0);
    EXPECT_TRUE(server.WaitForConnection());
  }
  // The console and handler are declared before net, so they are built before it and destroyed
  // after it, and the network thread never reports into an object that is already gone.
  RecordingConsole console;
  RecordingHandler handler;
  AsyncNetIO net;
};

// Joining records lets several of them arrive in a single send, so the reader must split them
// itself.
VoiceBytes Join(const std::vector<VoiceBytes>& parts) {
  VoiceBytes all;
  for (const VoiceBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A port that was listened on and then closed refuses the connection. After Initialise fails, both
// kinds of send are refused with -1.
TEST(AsyncNetIO, ARefusedConnectionFailsInitialise) {
  test_support::LoopbackTcpPeer closed;
  const std::uint16_t port = closed.Listen();
  closed.StopListening();
  RecordingConsole console;
  RecordingHandler handler;
  AsyncNetIO net(&handler, &console, kOwnId);
  EXPECT_EQ(net.Initialise("127.0.0.1", port), -1);
  EXPECT_EQ(net.QueueSend(reinterpret_cast<const std::uint8_t*>("x"), 1), -1);
  EXPECT_EQ(net.SendDatagram(reinterpret_cast<const std::uint8_t*>("x"), 1), -1);
}

// The same object is initialised again after each failure, and the third call still connects.
TEST(AsyncNetIO, OnlyADottedAddressIsConnectedTo) {
  FakeVoiceServer server;
  RecordingConsole console;
  RecordingHandler handler;
  AsyncNetIO net(&handler, &console, kOwnId);
  EXPECT_EQ(net.Initialise("localhost", server.port()), -1);  // no name is looked up
  EXPECT_EQ(net.Initialise("0.0.0.0", server.port()), -1);
  EXPECT_EQ(net.Initialise("127.0.0.1", server.port()), 0);
  EXPECT_TRUE(server.WaitForConnection());
}

TEST(AsyncNetIO, RecordsAreHandedOverWholeAndInOrderHoweverTheyArrive) {
  FakeVoiceServer server;
  Link link(server);
  const VoiceBytes first = VoiceControlRecord(2, 1, 0, kOwnId, 77);
  const VoiceBytes second = VoiceControlRecord(3, 16, 3, 5, 77, {}, "hello");
  const VoiceBytes third = VoiceControlRecord(2, 16, 3, 5, 77, {1, 2, 3});

  // Only the first 10 bytes are sent. The test waits for the console line before sending the rest,
  // so the record really reaches the reader in two separate reads.
  ASSERT_TRUE(server.Send(VoiceBytes(first.begin(), first.begin() + 10)));
  ASSERT_TRUE(link.console.WaitFor("data recv success\n"));
  ASSERT_TRUE(server.Send(VoiceBytes(first.begin() + 10, first.end())));
  ASSERT_TRUE(link.handler.WaitForRecords(1));
  ASSERT_TRUE(server.Send(Join({second, third})));
  ASSERT_TRUE(link.handler.WaitForRecords(3));
  EXPECT_EQ(link.handler.records(), (std::vector<std::vector<std::uint8_t>>{first, second, third}));
  EXPECT_TRUE(link.handler.errors().empty());
}

TEST(AsyncNetIO, LengthsThatCanNeverCompleteCloseTheConnection) {
  struct Case {
    const char* what;
    VoiceBytes bytes;
  };
  // Bytes 0–1 hold the big-endian record length. 0x20·256 + 0x01 = 8193, which names a record too
  // big for the receive buffer.
  const Case cases[] = {
      {"length 0", {0, 0, 1, 1, 0, 0}},
      {"length 3", {0, 3, 1, 1}},
      {"length past the receive buffer", {0x20, 0x01, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeVoiceServer server;
    Link link(server);
    ASSERT_TRUE(server.Send(c.bytes));
    ASSERT_TRUE(link.handler.WaitForError());
    // Each case gives exactly one kServerOutOfStep report. After it the connection is shut on both
    // ends, and QueueSend fails and logs the send error.
    EXPECT_EQ(link.handler.errors(), std::vector<int>{AsyncNetIO::kServerOutOfStep});
    EXPECT_TRUE(link.net.IsClosed());
    EXPECT_TRUE(server.WaitForDisconnect());
    EXPECT_EQ(link.net.QueueSend(c.bytes.data(), c.bytes.size()), -1);
    EXPECT_TRUE(link.console.Has("data send error\n"));
  }
}

TEST(AsyncNetIO, AMalformedStreamLosesItsBytesButKeepsTheConnection) {
  FakeVoiceServer server;
  Link link(server);
  VoiceBytes bad = VoiceControlRecord(2, 1, 0, 1, 2);
  // Byte 2 is changed so the record no longer parses. It is dropped, but the connection stays open
  // and no error is reported.
  bad[2] = 9;  // no such class
  ASSERT_TRUE(server.Send(bad));
  ASSERT_TRUE(link.console.WaitFor("data recv success\n"));
  const VoiceBytes good = VoiceControlRecord(2, 1, 0, 1, 2);
  ASSERT_TRUE(server.Send(good));
  ASSERT_TRUE(link.handler.WaitForRecords(1));
  EXPECT_EQ(link.handler.records().front(), good);
  EXPECT_TRUE(link.handler.errors().empty());
}

TEST(AsyncNetIO, TheServerClosingIsReportedOnce) {
  FakeVoiceServer server;
  Link link(server);
  server.CloseConnection();
  ASSERT_TRUE(link.handler.WaitForError());
  // Stopping first means no late report can arrive after the check below, so exactly one
  // kServerClosed is proved.
  link.net.Stop();  // its thread ends after one more round: no report of it is still to come
  EXPECT_EQ(link.handler.errors(), std::vector<int>{AsyncNetIO::kServerClosed});
}

TEST(AsyncNetIO, QueuedRecordsReachTheServerAndKeepAlivesStayOffTheConsole) {
  FakeVoiceServer server;
  Link link(server, NetIOTimings{4000, 10});
  ASSERT_TRUE(server.WaitForKeepAlives(2));
  const VoiceBytes record = VoiceControlRecord(1, 16, 0, kOwnId, 5);
  ASSERT_EQ(link.net.QueueSend(record.data(), record.size()), 0);
  VoiceBytes got;
  ASSERT_TRUE(server.WaitForRequest(16, &got));
  EXPECT_EQ(got, record);
  for (const VoiceBytes& r : server.Records()) {
    // The 15-byte records are the keep-alives. Each must carry the own id as the 32-bit value at
    // offset 3.
    if (r.size() == 15) {
      EXPECT_EQ(test_support::VoiceU32(r, 3), kOwnId);
    }
  }
  int send_lines = 0;
  // The rfind call with position 0 is a prefix test. Only the queued record logs a send line, and
  // the keep-alives log none.
  for (const std::string& line : link.console.lines()) send_lines += line.rfind("send sucess", 0) == 0 ? 1 : 0;
  EXPECT_EQ(send_lines, 1);
}

TEST(AsyncNetIO, AFullBacklogRefusesTheRecordAndDrainsOnceTheServerReads) {
  FakeVoiceServer server;
  // The server stops reading, so the send path backs up until QueueSend refuses a record.
  server.SetReading(false);
  Link link(server);
  const VoiceBytes record = VoiceControlRecord(1, 20, 0, kOwnId, 5, {}, std::string(1000, 'x'));
  int sent = 0;
  while (sent < 100000 && link.net.QueueSend(record.data(), record.size()) == 0) ++sent;
  // The loop must stop before its 100000-record limit; if it did not, the backlog would never have
  // refused anything.
  ASSERT_LT(sent, 100000);
  EXPECT_TRUE(link.console.Has("data send error\n"));
  EXPECT_FALSE(link.net.IsClosed());
  server.SetReading(true);
  // Every record that QueueSend accepted must still reach the server once it reads again.
  EXPECT_TRUE(server.WaitForRecordCount(static_cast<std::size_t>(sent), 20000));
}

TEST(AsyncNetIO, DatagramsGoToTheServerAndOnlyItsAnswersComeBack) {
  FakeVoiceServer server;
  Link link(server);
  const VoiceBytes ping = test_support::VoicePingDatagram(kOwnId, 1, 2);
  ASSERT_EQ(link.net.SendDatagram(ping.data(), ping.size()), 0);
  // The echoed ping comes back through the handler byte for byte.
  ASSERT_TRUE(link.handler.WaitForDatagrams(1));  // the fake echoes pings
  EXPECT_EQ(link.handler.datagrams().front(), ping);

  test_support::LoopbackUdpPeer stranger;
  const VoiceBytes forged = test_support::VoiceSpeechDatagram(5, 1, {0x00});
  // A datagram from another socket sent to the client's UDP port must not be handed over. Only the
  // server's own datagram counts, so the total stays at 2.
  ASSERT_TRUE(stranger.SendTo(server.client_udp_port(), std::string(forged.begin(), forged.end())));
  const VoiceBytes real = test_support::VoiceSpeechDatagram(6, 1, {0x00});
  ASSERT_TRUE(server.SendDatagram(real));
  ASSERT_TRUE(link.handler.WaitForDatagrams(2));
  EXPECT_EQ(link.handler.datagrams().back(), real);
  EXPECT_EQ(link.handler.datagrams().size(), 2u);
}

TEST(AsyncNetIO, DestroyedWhileTheServerKeepsSending) {
  FakeVoiceServer server;
  auto link = std::make_unique<Link>(server, NetIOTimings{4000, 1});
  const VoiceBytes record = VoiceControlRecord(3, 18, 0, 1, 2);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(server.Send(record));
  // Destroying the Link destroys net first, which ends its thread while the server is still
  // sending.
  link.reset();  // the thread ends before the handler and console go
  EXPECT_TRUE(server.WaitForDisconnect());
}

}  // namespace
}  // namespace sonavel
