/*
 * Drives CSonavelTask against a fake voice server and checks four things: what the task sends on
 * its control stream and datagrams, what it posts to the pipe, what it prints to the console, and
 * what it asks of the recorded devices. Each test builds a Side, which wires one task to recorded
 * seams. The test then calls OnPipeStart with the server's address and answers the requests the
 * task makes; OnPipeStop later sends the close or leave request. The waits on the server, pipe,
 * console and device log are what keep the test in step with the task's own threads.
 */
#include "sonavel/CSonavelTask.h"

#include <gtest/gtest.h>

#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"
#include "tests/sonavel/VoiceFakes.h"
#include "tests/support/FakeVoiceServer.h"
#include "tests/support/LoopbackPeer.h"

namespace sonavel {
namespace {

using sonavel_test::DeviceLog;
using sonavel_test::RecordingConsole;
using sonavel_test::RecordingDevices;
using sonavel_test::RecordingPipe;
using test_support::FakeVoiceServer;
using test_support::VoiceBytes;
using test_support::VoiceControlRecord;
using test_support::VoiceU32;

// The creator uses this id both as its channel and, in decimal, as the text of its create request.
constexpr std::uint32_t kTaskOwnId = 30001;
constexpr std::uint32_t kPeerId = 30002;

// One side of a call: its process-wide values, its task and every seam recorded.
struct Side {
  explicit Side(int mode, std::uint32_t channel = 0) {
    // A probe that reports false keeps the settings on audio system 1 whatever sound hardware the
    // machine has.
    SetAudioDeviceProbeForTesting([] { return false; });
    session.mode = mode;
    session.own_id = kTaskOwnId;
    session.channel_id = channel;
    TaskTimings timings;
    // A zero start delay keeps the task from holding back its start, so the waits below stay
    // short.
    timings.start_delay_ms = 0;
    task = std::make_unique<CSonavelTask>(CSonavelTask::Parts{&session, &settings, &pipe, &devices, &console}, timings);
  }
  VoiceSession session;
  VoiceSettings settings;
  RecordingPipe pipe;
  DeviceLog log;
  RecordingDevices devices{&log};
  RecordingConsole console;
  // Members are destroyed in reverse order, so the task ends while the session, settings and
  // recorders it points at still exist.
  std::unique_ptr<CSonavelTask> task;  // last: it goes first
};

// A joiner in channel 900 whose join reply listed the given members.
void JoinWith(FakeVoiceServer& server, Side& side, const std::vector<std::uint32_t>& members) {
  // The join request has type 16, and the reply echoes the side's own id and channel 900 with the
  // member list.
  side.task->OnPipeStart(server.Address());
  VoiceBytes join;
  ASSERT_TRUE(server.WaitForRequest(16, &join));
  ASSERT_TRUE(server.Send(VoiceControlRecord(2, 16, 3, kTaskOwnId, 900, members)));
  // Playback starting shows the join reply was handled, so the caller can check talkers right
  // away.
  ASSERT_TRUE(side.log.WaitForEvent("playback start"));
  VoiceBytes ping;  // also tells the server where our datagrams come from
  ASSERT_TRUE(server.WaitForDatagram(6, &ping));
}

TEST(CSonavelTask, TheCreatorCreatesTheChannelReportsItAndClosesItOnStop) {
  FakeVoiceServer server;
  Side side(kModeCreator, kTaskOwnId);
  EXPECT_EQ(side.settings.Get().audio_system, 1);  // no device opens here
  side.task->OnPipeStart(server.Address());
  VoiceBytes create;
  ASSERT_TRUE(server.WaitForRequest(1, &create));
  EXPECT_EQ(create[2], 1);                       // a request
  // Offset 6 holds the own id and offset 10 the channel, still 0 before creation; from byte 24 on
  // comes the own id as text, here "30001".
  EXPECT_EQ(VoiceU32(create, 6), kTaskOwnId);
  EXPECT_EQ(VoiceU32(create, 10), 0u);
  EXPECT_EQ(std::string(create.begin() + 24, create.end()), std::to_string(kTaskOwnId));

  // This reply assigns channel 777, which the task stores in the session.
  ASSERT_TRUE(server.Send(VoiceControlRecord(2, 1, 0, kTaskOwnId, 777)));
  // Pipe message 1 is the only one a successful create posts, as the final check confirms.
  ASSERT_TRUE(side.pipe.WaitForMessage(1));
  EXPECT_EQ(side.session.channel_id.load(), 777u);
  EXPECT_EQ(side.settings.speaking_id(), kTaskOwnId);
  EXPECT_TRUE(side.task->created());
  VoiceBytes ping;
  ASSERT_TRUE(server.WaitForDatagram(6, &ping));
  // The ping datagram carries the own id at offset 3.
  EXPECT_EQ(VoiceU32(ping, 3), kTaskOwnId);
  EXPECT_TRUE(side.console.WaitFor("ping echo id["));
  EXPECT_EQ(side.log.Events(), (std::vector<std::string>{"capture start", "playback start"}));

  // Stopping sends a close request of type 2 for channel 777, then clears the created flag and the
  // channel id.
  side.task->OnPipeStop();
  VoiceBytes close;
  ASSERT_TRUE(server.WaitForRequest(2, &close));
  EXPECT_EQ(VoiceU32(close, 10), 777u);
  EXPECT_FALSE(side.task->created());
  EXPECT_EQ(side.task->channel_id(), 0u);
  EXPECT_EQ(side.pipe.messages(), std::vector<int>{1});
}

TEST(CSonavelTask, AFailedCreateIsOnlyShown) {
  FakeVoiceServer server;
  Side side(kModeCreator, kTaskOwnId);
  side.task->OnPipeStart(server.Address());
  VoiceBytes create;
  ASSERT_TRUE(server.WaitForRequest(1, &create));
  // A nonzero status in the create reply (here 7) is printed with its code and nothing else
  // follows.
  ASSERT_TRUE(server.Send(VoiceControlRecord(2, 1, 7, kTaskOwnId, 0)));
  ASSERT_TRUE(side.console.WaitFor("create channel fail:7\r\n"));
  EXPECT_FALSE(side.task->created());
  EXPECT_TRUE(side.pipe.messages().empty());
}

TEST(CSonavelTask, TheJoinerTracksTalkersAndRoutesTheirSpeech) {
  FakeVoiceServer server;
  Side side(kModeJoiner, 900);
  // Each member listed in the join reply becomes one talker, so two here.
  JoinWith(server, side, {kPeerId, 5});
  EXPECT_EQ(side.task->talkers().size(), 2u);

  // A notice whose first field is 3, of type 16 for user 41, adds a talker and posts pipe message
  // 4.
  ASSERT_TRUE(server.Send(VoiceControlRecord(3, 16, 3, 41, 900)));  // another member joins
  ASSERT_TRUE(side.pipe.WaitForMessage(4));
  ASSERT_TRUE(server.SendDatagram(test_support::VoiceSpeechDatagram(41, 12, {0x10, 1, 2})));
  // Speech from an id with no talker is printed and dropped, so only one packet reaches playback.
  ASSERT_TRUE(server.SendDatagram(test_support::VoiceSpeechDatagram(99, 1, {0x00})));  // nobody we know
  ASSERT_TRUE(side.console.WaitFor("user [99] speech, player no found\r\n"));
  ASSERT_TRUE(side.log.WaitForPackets(1));
  const std::vector<DeviceLog::Packet> packets = side.log.Packets();
  ASSERT_EQ(packets.size(), 1u);
  // The packet keeps its sender's talker record, sequence and payload unchanged.
  EXPECT_EQ(packets[0].talker->user_id, 41u);
  EXPECT_EQ(packets[0].sequence, 12u);
  EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x10, 1, 2}));

  // A talker who leaves is dropped from playback, while the player's hold keeps the record.
  std::weak_ptr<TalkerRecord> left = packets[0].talker;
  // A leave (type 17) for a known talker posts pipe message 11 and removes the talker from
  // playback.
  ASSERT_TRUE(server.Send(VoiceControlRecord(3, 17, 0, 41, 900)));
  ASSERT_TRUE(side.pipe.WaitForMessage(11));
  EXPECT_TRUE(side.log.WaitForEvent("remove 41"));
  EXPECT_FALSE(left.expired());
  ASSERT_TRUE(server.Send(VoiceControlRecord(3, 17, 0, 4242, 900)));  // never joined: no message
  ASSERT_TRUE(side.console.WaitFor("user [4242] leave channel [900]\r\n"));

  // The close removes the last talker (5), posts one more message 11 and stops capture.
  ASSERT_TRUE(server.Send(VoiceControlRecord(3, 2, 0, kPeerId, 900)));  // the creator closes
  ASSERT_TRUE(side.pipe.WaitForMessages(3));
  EXPECT_EQ(side.pipe.messages(), (std::vector<int>{4, 11, 11}));
  EXPECT_EQ(side.task->talkers().size(), 0u);
  EXPECT_TRUE(side.log.WaitForEvent("remove 5"));
  EXPECT_TRUE(side.log.WaitForEvent("capture stop"));

  // Stopping as a joiner sends a leave request of type 17 naming channel 900.
  side.task->OnPipeStop();
  VoiceBytes leave;
  ASSERT_TRUE(server.WaitForRequest(17, &leave));
  EXPECT_EQ(VoiceU32(leave, 10), 900u);
}

TEST(CSonavelTask, JoinRepliesWithoutMembersOrWithAFullChannel) {
  {
    FakeVoiceServer server;
    Side side(kModeJoiner, 900);
    // An empty member list is accepted and leaves no talkers.
    JoinWith(server, side, {});
    EXPECT_EQ(side.task->talkers().size(), 0u);
  }
  FakeVoiceServer server;
  Side side(kModeJoiner, 900);
  side.task->OnPipeStart(server.Address());
  VoiceBytes join;
  ASSERT_TRUE(server.WaitForRequest(16, &join));
  // Status 32 is printed as a full channel; the task stays connected but posts nothing and starts
  // no device.
  ASSERT_TRUE(server.Send(VoiceControlRecord(2, 16, 32, kTaskOwnId, 900)));
  ASSERT_TRUE(side.console.WaitFor("channel[900] reach max\r\n"));
  EXPECT_TRUE(side.task->connected());
  EXPECT_TRUE(side.pipe.messages().empty());
  EXPECT_TRUE(side.log.Events().empty());
}

// A reply of the head alone: its text length is missing.
VoiceBytes HeadOnly() {
  VoiceBytes bytes = VoiceControlRecord(2, 1, 0, 1, 2);
  // The record is cut to its first 22 bytes, and byte 1 is set to 22 to match the cut.
  bytes.resize(22);
  bytes[1] = 22;
  return bytes;
}

TEST(CSonavelTask, FailuresReachThePipe) {
  test_support::LoopbackTcpPeer nobody;
  // Listening and then stopping leaves a port that nothing accepts on, so connecting to it is
  // refused.
  const std::uint16_t port = nobody.Listen();
  nobody.StopListening();
  struct Case {
    const char* what;
    std::string address;
  };
  const Case unreachable[] = {{"refused", "127.0.0.1:" + std::to_string(port)}, {"no port", "127.0.0.1"}, {"empty", ""}};
  for (const Case& c : unreachable) {
    SCOPED_TRACE(c.what);
    Side side(kModeCreator, kTaskOwnId);
    side.task->OnPipeStart(c.address);
    // Each unreachable address posts only pipe message 10 and leaves the task unconnected.
    EXPECT_EQ(side.pipe.messages(), std::vector<int>{10});
    EXPECT_FALSE(side.task->connected());
  }

  struct Stream {
    const char* what;
    VoiceBytes bytes;
    std::string console;
  };
  const Stream streams[] = {
      {"the server goes", {}, "asyncio error, retcode = -100\r\n"},
      {"a record length of 0", {0, 0, 2, 1}, "asyncio error, retcode = -101\r\n"},
      {"an undecodable record", HeadOnly(), "SendErrorMsg\n"},
      {"a reply of no known type", VoiceControlRecord(2, 99, 0, 1, 2), "unknown msgtype[99]\r\n"},
  };
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.what);
    FakeVoiceServer server;
    Side side(kModeJoiner, 900);
    // Connect returns 1 once the stream is open, so each case below starts connected.
    ASSERT_EQ(side.task->Connect(server.Address()), 1);
    ASSERT_TRUE(server.WaitForConnection());
    // An empty case stands for the server closing the connection rather than sending bytes.
    if (s.bytes.empty()) {
      server.CloseConnection();
    } else {
      ASSERT_TRUE(server.Send(s.bytes));
    }
    // Every stream failure posts pipe message 10 and prints its own console line.
    ASSERT_TRUE(side.pipe.WaitForMessage(10));
    EXPECT_TRUE(side.console.WaitFor(s.console));
  }
}

TEST(CSonavelTask, DestroyedWhileTheServerTalks) {
  FakeVoiceServer server;
  auto side = std::make_unique<Side>(kModeJoiner, 900);
  JoinWith(server, *side, {kPeerId});
  // Twenty speech datagrams and twenty type-18 notices are still in flight when the side is
  // destroyed.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(server.SendDatagram(test_support::VoiceSpeechDatagram(kPeerId, i, {0x00, 1})));
    ASSERT_TRUE(server.Send(VoiceControlRecord(3, 18, 0, kPeerId, 900)));
  }
  side.reset();
  // Destroying the task closes its control connection, which the server sees as a disconnect.
  EXPECT_TRUE(server.WaitForDisconnect());
}

}  // namespace
}  // namespace sonavel
