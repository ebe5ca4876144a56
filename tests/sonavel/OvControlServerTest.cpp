// The control pipe in one process: the server and its connection threads against a
// client end, with mixers that record what they were told.
#include "sonavel/OvControlServer.h"

#include <gtest/gtest.h>

#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/PipeClient.h"
#include "tests/sonavel/VoiceFakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace sonavel {
namespace {

// Events are added through Recorder's Change so that WaitFor on another thread sees each addition.
struct MixerLog : sonavel_test::Recorder {
  void Add(const std::string& event) {
    Change([&] { events.push_back(event); });
  }
  bool WaitFor(const std::string& event) {
    return Recorder::WaitFor([&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
  std::vector<std::string> events;
};

class RecordingVolume : public VolumeControl {
 public:
  explicit RecordingVolume(MixerLog* log) : log_(log) {}
  // Open reports 1 for the speaker and 0 for the mic, matching the values the server reports
  // first: (12, 1) then (13, 0).
  int open(int which) override {
    // The chosen mixer's name prefixes every recorded event, so the speaker and the mic can be
    // told apart in one log.
    which_ = which == kSpeaker ? "speaker" : "mic";
    return which == kSpeaker ? 1 : 0;
  }
  int setVolume(int percent) override {
    log_->Add(which_ + " volume " + std::to_string(percent));
    return 1;
  }
  int setMute(int mute) override {
    log_->Add(which_ + " mute " + std::to_string(mute));
    return 1;
  }

 private:
  MixerLog* log_;
  std::string which_;
};

struct PipeFixture {
  PipeFixture() {
    SetAudioDeviceProbeForTesting([] { return false; });
    session.mode = kModeJoiner;
    session.own_id = 777;
    // The pipe seam is left null; the task gets the session, settings, devices and console through
    // the server's context.
    context.parts = CSonavelTask::Parts{&session, &settings, nullptr, &devices, &console};
    context.timings.start_delay_ms = 0;
    // Each call builds a new recorder, but all of them write to the one shared log.
    context.make_volume = [this] { return std::make_unique<RecordingVolume>(&mixers); };
    // The stop hook records "stop", which is how the test knows the stop command was carried out.
    context.on_stop = [this] { mixers.Add("stop"); };
    server = std::make_unique<OvControlServer>(VoicePipeName(777), context);
    // The server is resumed before the client connects by the same name, converted to UTF-16.
    server->resume();
    pipe = talk_base::PipeClient::connect(talk_base::Utf8ToUtf16(VoicePipeName(777)).c_str());
    in = std::make_unique<talk_base::DataInputStream>(pipe.get());
    out = std::make_unique<talk_base::DataOutputStream>(pipe.get());
  }
  std::pair<std::uint32_t, std::uint32_t> Read() {
    // Each message is two big-endian 32-bit values, the id and then its value.
    const std::uint32_t id = in->readUint32BE();
    return {id, in->readUint32BE()};
  }
  void Command(std::uint32_t id, std::uint32_t value) {
    out->writeUint32BE(id);
    out->writeUint32BE(value);
  }
  test_support::ScopedRuntimeDir runtime;
  VoiceSession session;
  VoiceSettings settings;
  NullVoiceDevices devices;
  sonavel_test::RecordingConsole console;
  MixerLog mixers;
  ControlContext context;
  std::unique_ptr<OvControlServer> server;
  std::unique_ptr<talk_base::NamedPipe> pipe;  // the client's end goes first
  std::unique_ptr<talk_base::DataInputStream> in;
  std::unique_ptr<talk_base::DataOutputStream> out;
};

using Message = std::pair<std::uint32_t, std::uint32_t>;

TEST(OvControlServer, ReportsTheMixersThenCarriesOutCommandsPastAnUnknownOne) {
  PipeFixture f;
  EXPECT_EQ(f.Read(), (Message{12, 1}));
  EXPECT_EQ(f.Read(), (Message{13, 0}));
  // An unknown id whose value is 3 is followed by 3 bytes, which the server skips before reading
  // the next command.
  f.Command(5, 3);
  f.out->writeExactly("xyz", 3);
  f.Command(AUDIO_PIPE_SET_SOUND, 250);  // clamped
  f.Command(AUDIO_PIPE_SET_MIC, 35);
  f.Command(AUDIO_PIPE_SOUND_MUTE, 1);
  f.Command(AUDIO_PIPE_MIC_MUTE, 0);
  f.Command(AUDIO_PIPE_STOP, 0);
  ASSERT_TRUE(f.mixers.WaitFor("stop"));
  // The commands reach the mixers in the order sent, with the speaker volume of 250 stored as 100.
  EXPECT_EQ(f.mixers.events, (std::vector<std::string>{"speaker volume 100", "mic volume 35", "speaker mute 1",
                                                         "mic mute 0", "stop"}));
}

TEST(OvControlServer, AStartThatReachesNoServerAnswersErrorOnTheSameConnection) {
  PipeFixture f;
  f.Read();
  f.Read();
  f.Command(AUDIO_PIPE_START, 0);
  // A start carries an address after its id and value; a length of zero sends an empty one.
  f.out->writeUint32BE(0);  // the empty address
  // The error comes back on the same connection that asked for the start.
  EXPECT_EQ(f.Read(), (Message{AUDIO_PIPE_ERROR, 0}));
  EXPECT_TRUE(f.console.WaitFor("SendErrorMsg\n"));
}

TEST(OvControlServer, ANewerConnectionTakesTheMessagesAndTeardownEndsEveryThread) {
  PipeFixture f;
  f.Read();
  f.Read();
  auto second = talk_base::PipeClient::connect(talk_base::Utf8ToUtf16(VoicePipeName(777)).c_str());
  talk_base::DataInputStream second_in(second.get());
  // A newer connection also gets both mixer reports first.
  EXPECT_EQ(second_in.readUint32BE(), 12u);
  second_in.readUint32BE();
  EXPECT_EQ(second_in.readUint32BE(), 13u);
  second_in.readUint32BE();
  f.server->SendConnectDone();
  // Connect-done goes to the newest connection.
  EXPECT_EQ(second_in.readUint32BE(), AUDIO_PIPE_CONNECT_DONE);
  // The first client leaves; the server and the second connection end with the fixture.
  f.pipe->close();
}

}  // namespace
}  // namespace sonavel

namespace sonavel {
namespace {

TEST(CVolumControl, APercentMapsThroughTheWholeUnitStepFromTheMinimum) {
  EXPECT_EQ(CVolumControl::MixerValue(0, 0, 65535), 0);
  // The step is the range divided by 100, here 65535 / 100 = 655, and 100 × 655 = 65500.
  EXPECT_EQ(CVolumControl::MixerValue(100, 0, 65535), 65500);  // below the maximum: the step is whole
  // The step is 200 / 100 = 2, and −100 + 50 × 2 = 0.
  EXPECT_EQ(CVolumControl::MixerValue(50, -100, 100), 0);
  // The percent is clamped to 100, and 10 + 100 × 2 = 210.
  EXPECT_EQ(CVolumControl::MixerValue(400, 10, 210), 210);  // clamped to 100
  CVolumControl unopened;
  // An unopened control returns 0 from both calls.
  EXPECT_EQ(unopened.setVolume(50), 0);
  EXPECT_EQ(unopened.setMute(1), 0);
}

}  // namespace
}  // namespace sonavel
