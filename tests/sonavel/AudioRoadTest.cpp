// The sound road: the speech gate and packet cutting of capture, the mixer's players,
// and a whole call from a WAV file through the voice server into a WAV file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/audio_device.h"
#include "sonavel/AudioInput.h"
#include "sonavel/AudioOutput.h"
#include "sonavel/AudioProtocol.h"
#include "sonavel/CSonavelTask.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"
#include "tests/sonavel/VoiceFakes.h"
#include "tests/support/FakeVoiceServer.h"
#include "tests/support/FileClockHand.h"
#include "tests/support/SpeechEnvelope.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace sonavel {
namespace {

using test_support::VoiceBytes;

constexpr int kFrame = AudioInput::kFrameSize;

struct SentPacket {
  std::uint32_t user;
  std::uint32_t sequence;
  VoiceBytes payload;
};

// Capture with the level gate (a synthetic signal need not look like speech to the
// preprocessor) and every datagram kept.
struct Capture {
  Capture() {
    SettingsBlock block = SettingsDefaults();
    block.vad_mode = 0;
    settings.Set(block);
    settings.set_speaking_id(4242);
    input = std::make_unique<AudioInput>(
        &settings,
        [this](const std::uint8_t* bytes, std::size_t length) {
          SpeechPacket packet;
          std::uint8_t payload[9000];
          EXPECT_GT(DecodeSpeechPacket(bytes, length, &packet, payload, sizeof payload), 0);
          sent.push_back({packet.user, packet.sequence, VoiceBytes(payload, payload + packet.payload_length)});
          return 0;
        },
        nullptr);
    input->SetRunningForTesting(true);
  }
  void Frames(int count, std::int16_t amplitude) {
    std::int16_t frame[kFrame];
    for (int n = 0; n < count; ++n) {
      for (int i = 0; i < kFrame; ++i) frame[i] = static_cast<std::int16_t>((i / 20) % 2 ? amplitude : -amplitude);
      input->EncodeFrame(frame);
    }
  }
  VoiceSettings settings;
  std::vector<SentPacket> sent;
  std::unique_ptr<AudioInput> input;
};

TEST(AudioInput, ASpurtIsHeldThenEndedByOneSilentFrameWithTheEndBit) {
  Capture capture;
  capture.Frames(5, 32767);
  capture.Frames(30, 0);
  ASSERT_EQ(capture.sent.size(), 13u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(capture.sent[i].payload[0], 0x10) << i;
    EXPECT_EQ(capture.sent[i].sequence, 2u * (i + 1)) << i;
    EXPECT_EQ(capture.sent[i].user, 4242u);
  }
  EXPECT_EQ(capture.sent[12].payload[0], 0x01);
  EXPECT_EQ(capture.sent[12].sequence, 25u);
  EXPECT_FALSE(capture.input->talking());
}

TEST(AudioInput, TheContinueThresholdKeepsASpurtButStartsNone) {
  Capture capture;
  // -24 dB gives a gate value of 0.75..0.76: with the continue threshold at 0.7 it keeps
  // a spurt going, under the start threshold it opens none.
  SettingsBlock block = capture.settings.Get();
  block.vad_continue = 0.7f;
  capture.settings.Set(block);
  capture.Frames(40, 2000);
  EXPECT_TRUE(capture.sent.empty());
  capture.Frames(1, 32767);
  capture.Frames(40, 2000);
  EXPECT_TRUE(capture.input->talking());
  EXPECT_EQ(capture.sent.size(), 20u);
}

TEST(AudioInput, NumberingRestartsAfterALongSilenceAndNothingIsSentWhileStopped) {
  Capture capture;
  capture.Frames(1, 32767);
  capture.Frames(221, 0);
  const std::size_t before = capture.sent.size();
  capture.Frames(2, 32767);
  ASSERT_EQ(capture.sent.size(), before + 1);
  EXPECT_EQ(capture.sent.back().sequence, 2u);

  capture.input->SetRunningForTesting(false);
  const std::uint32_t counter = capture.input->frame_counter();
  capture.Frames(10, 32767);
  EXPECT_EQ(capture.sent.size(), before + 1);
  EXPECT_EQ(capture.input->frame_counter(), counter + 10);  // counted, not sent
}

// Packets of a loud square wave, as capture cuts them.
std::vector<SentPacket> LoudPackets(int frames) {
  Capture capture;
  capture.Frames(frames, 32767);
  capture.Frames(20, 0);
  return capture.sent;
}

TEST(AudioOutput, TwoLoudTalkersAreSummedAndLimitedNeverWrapped) {
  VoiceSettings settings;
  AudioOutput output(&settings, nullptr);
  auto a = std::make_shared<TalkerRecord>();
  auto b = std::make_shared<TalkerRecord>();
  const std::vector<SentPacket> packets = LoudPackets(30);
  output.AddPacket(a, packets[0].payload.data(), packets[0].payload.size(), packets[0].sequence);
  EXPECT_EQ(output.player_count(), 0u);  // no device yet: dropped
  output.SetDeviceForTesting(16000);
  for (const SentPacket& p : packets) {
    output.AddPacket(a, p.payload.data(), p.payload.size(), p.sequence);
    output.AddPacket(b, p.payload.data(), p.payload.size(), p.sequence);
  }
  EXPECT_EQ(output.player_count(), 2u);
  output.SetChannelGain(0, 50.0f);  // the left sum far beyond full scale
  std::vector<std::int16_t> block(kFrame * 2);
  int clipped = 0, heard = 0;
  for (int f = 0; f < 30; ++f) {
    ASSERT_TRUE(output.Mix(block.data(), kFrame));
    for (std::size_t i = 0; i < block.size(); i += 2) {
      const int left = block[i], right = block[i + 1];
      clipped += left == 32767 || left == -32768;
      if (std::abs(right) > 100) {
        ++heard;
        EXPECT_EQ(left > 0, right > 0) << "wrapped at " << i;  // limited keeps the sign
      }
    }
  }
  EXPECT_GT(heard, 1000);
  EXPECT_GT(clipped, 1000);
  // The last packet carried the end bit: once its frames are played, both players go.
  for (int f = 0; f < 30 && output.player_count() > 0; ++f) output.Mix(block.data(), kFrame);
  EXPECT_EQ(output.player_count(), 0u);
  EXPECT_FALSE(output.Mix(block.data(), kFrame));
}

TEST(AudioOutput, APlayerEndsAtItsFifthMissingFrameAndTheNextPacketMakesANewOne) {
  VoiceSettings settings;
  AudioOutput output(&settings, nullptr);
  output.SetDeviceForTesting(16000);
  auto talker = std::make_shared<TalkerRecord>();
  const std::vector<SentPacket> packets = LoudPackets(4);
  output.AddPacket(talker, packets[0].payload.data(), packets[0].payload.size(), packets[0].sequence);
  std::vector<std::int16_t> block(kFrame * 2);
  int mixed = 0;
  while (output.Mix(block.data(), kFrame)) ++mixed;
  EXPECT_EQ(mixed, 2 + 4);  // two frames played, four concealed, gone at the fifth miss
  EXPECT_EQ(output.player_count(), 0u);
  output.AddPacket(talker, packets[1].payload.data(), packets[1].payload.size(), packets[1].sequence);
  EXPECT_EQ(output.player_count(), 1u);
}

TEST(AudioOutputPlayer, OnlyADeviceAwayFrom16kHzGetsAResampler) {
  auto talker = std::make_shared<TalkerRecord>();
  AudioOutputPlayer same(16000, talker, 1);
  AudioOutputPlayer other(48000, talker, 1);
  EXPECT_FALSE(same.has_resampler());
  EXPECT_TRUE(other.has_resampler());
  EXPECT_TRUE(other.NeedSamples(960));  // concealment still counts as alive
}

// ---- a whole call ---------------------------------------------------------------------

using test_support::Envelope;
using test_support::ReadWav;
using test_support::SpeechLikeSignal;

// The clock of one file device, turned by the test: the device waits in it until the test
// lets its frame through, and the test sees the device come back for the next one.
class HandClock : public test_support::ClockHand {
 public:
  platform::AudioClock Device() {
    return [this](std::uint64_t frame) {
      std::unique_lock<std::mutex> guard(lock_);
      asked_ = frame;
      changed_.notify_all();
      changed_.wait(guard, [&] { return frame <= due_ || free_; });
    };
  }
  void Let(std::uint64_t frame) override {
    std::lock_guard<std::mutex> guard(lock_);
    due_ = frame;
    changed_.notify_all();
  }
  bool WaitForAsk(std::uint64_t frame) override {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, test_support::kWaitDeadline, [&] { return asked_ >= frame; });
  }
  // Every frame due from now on, so the device's thread can end.
  void RunFree() {
    std::lock_guard<std::mutex> guard(lock_);
    free_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t due_ = 0;    // under lock_
  std::uint64_t asked_ = 0;  // under lock_
  bool free_ = false;        // under lock_
};

// The program's capture and mixer, with the speech datagrams counted both ways: sent by
// capture, and handed to the mixer by the network thread.
class CountingDevices : public VoiceDevices {
 public:
  CountingDevices(VoiceSettings* settings, AudioInput::DeviceOpener capture, AudioOutput::DeviceOpener playback)
      : settings_(settings), capture_(std::move(capture)), playback_(std::move(playback)) {}
  std::unique_ptr<VoiceCapture> CreateCapture(AsyncNetIO* net) override {
    return std::make_unique<AudioInput>(
        settings_,
        [this, net](const std::uint8_t* bytes, std::size_t length) {
          const int sent = net->SendDatagram(bytes, length);
          counts_.Change([&] { ++sent_; });
          return sent;
        },
        capture_);
  }
  std::unique_ptr<VoicePlayback> CreatePlayback() override {
    return std::make_unique<Playback>(std::make_unique<AudioOutput>(settings_, playback_), this);
  }
  std::size_t sent() {
    return counts_.Read([&] { return sent_; });
  }
  bool WaitForMixerPackets(std::size_t n) {
    return counts_.WaitFor([&] { return to_mixer_ >= n; });
  }

 private:
  struct Playback : VoicePlayback {
    Playback(std::unique_ptr<VoicePlayback> mixer, CountingDevices* devices)
        : mixer(std::move(mixer)), devices(devices) {}
    void Start() override { mixer->Start(); }
    void Stop() override { mixer->Stop(); }
    void AddPacket(const std::shared_ptr<TalkerRecord>& talker, const std::uint8_t* payload, std::size_t length,
                   std::uint32_t sequence) override {
      mixer->AddPacket(talker, payload, length, sequence);
      devices->counts_.Change([&] { ++devices->to_mixer_; });
    }
    void RemovePlayer(const TalkerRecord* talker) override { mixer->RemovePlayer(talker); }
    const std::unique_ptr<VoicePlayback> mixer;
    CountingDevices* const devices;  // outlives the task that owns this
  };

  VoiceSettings* settings_;
  const AudioInput::DeviceOpener capture_;
  const AudioOutput::DeviceOpener playback_;
  test_support::Recorder counts_;
  std::size_t sent_ = 0;      // under counts_
  std::size_t to_mixer_ = 0;  // under counts_
};

// Capture and playback go one frame at a time, each frame's speech through the server and
// into the jitter buffers before playback mixes its frame: the call as it goes on a machine
// whose threads never fall behind, however slowly they are really scheduled.
TEST(VoiceCall, SpeechFromAWavFileComesOutOfTheMixerOfTwoTalkersWithItsEnvelope) {
  test_support::TempDir dir;
  const std::string in_path = dir.Join("in.wav"), out_path = dir.Join("out.wav");
  const std::vector<std::int16_t> speech = SpeechLikeSignal(4.0);
  ASSERT_TRUE(test_support::WriteWav(in_path, speech));

  SetAudioDeviceProbeForTesting([] { return false; });
  test_support::FakeVoiceServer server;
  VoiceSession session;
  session.mode = kModeJoiner;
  session.own_id = 30001;
  session.channel_id = 900;
  VoiceSettings settings;
  SettingsBlock block = SettingsDefaults();
  block.vad_mode = 0;  // the level gate: the tone need not pass for speech
  block.vad_start = 0.6f;
  block.vad_continue = 0.5f;
  settings.Set(block);
  sonavel_test::RecordingPipe pipe;
  sonavel_test::RecordingConsole console;
  HandClock capture_clock, playback_clock;
  CountingDevices devices(
      &settings, [&] { return platform::OpenWavCapture(in_path, 16000, 1, capture_clock.Device()); },
      [&](int rate, int channels, std::size_t lead) {
        return platform::OpenWavPlayback(out_path, rate, channels, lead, playback_clock.Device());
      });
  TaskTimings timings;
  timings.start_delay_ms = 0;
  CSonavelTask task(CSonavelTask::Parts{&session, &settings, &pipe, &devices, &console}, timings);
  struct RunFreeAtEnd {  // before the task ends its threads, which may be waiting in the clocks
    ~RunFreeAtEnd() {
      capture.RunFree();
      playback.RunFree();
    }
    HandClock& capture;
    HandClock& playback;
  } run_free_at_end{capture_clock, playback_clock};

  constexpr std::uint32_t kTalkerA = 30002, kTalkerB = 30003;
  task.OnPipeStart(server.Address());
  VoiceBytes join;
  ASSERT_TRUE(server.WaitForRequest(16, &join));
  ASSERT_TRUE(server.Send(test_support::VoiceControlRecord(2, 16, 3, 30001, 900, {kTalkerA, kTalkerB})));

  // The server's part: every speech datagram comes back as both talkers' speech.
  std::size_t relayed = 0;
  bool ended = false;
  auto relay = [&](std::size_t sent) {
    ASSERT_TRUE(server.WaitForDatagramCount(kDatagramSpeech, sent, test_support::kWaitDeadlineMs));
    std::size_t seen = 0;
    for (const VoiceBytes& d : server.Datagrams()) {
      if (d.size() < 3 || d[2] != kDatagramSpeech || seen++ < relayed) continue;
      SpeechPacket packet;
      std::uint8_t payload[9000];
      ASSERT_GT(DecodeSpeechPacket(d.data(), d.size(), &packet, payload, sizeof payload), 0);
      const VoiceBytes bytes(payload, payload + packet.payload_length);
      ASSERT_TRUE(server.SendDatagram(test_support::VoiceSpeechDatagram(kTalkerA, packet.sequence, bytes)));
      ASSERT_TRUE(server.SendDatagram(test_support::VoiceSpeechDatagram(kTalkerB, packet.sequence, bytes)));
      ended = ended || (bytes[0] & 1) != 0;
      ++relayed;
    }
    ASSERT_TRUE(devices.WaitForMixerPackets(2 * relayed));
  };
  // A second of output beyond the end of the take. Playback mixes each frame once its
  // speech is in the jitter buffers (no lag); StepCall first waits until playback has its
  // device (it drops packets before) and has written its lead of silence.
  const std::size_t frames = (speech.size() + kFrame - 1) / kFrame + 50;
  ASSERT_TRUE(test_support::StepCall(
      capture_clock, playback_clock,
      [&] {
        relay(devices.sent());
        return !testing::Test::HasFatalFailure();
      },
      frames, kFrame, 0));
  EXPECT_TRUE(ended);

  const std::vector<std::int16_t> out = ReadWav(out_path, 2, speech.size() + 16000);
  // Nothing comes late, so the whole output lags the take by one delay.
  const double correlation = test_support::BestAlignedCorrelation(Envelope(speech, 1), Envelope(out, 2), 0, 50);
  EXPECT_GE(correlation, test_support::kSpeechCameThrough);
  std::printf("envelope correlation %.3f\n", correlation);
}

}  // namespace
}  // namespace sonavel
