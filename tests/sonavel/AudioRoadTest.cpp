// The sound road: the speech gate and packet cutting of capture, the mixer's players,
// and a whole call from a WAV file through the voice server into a WAV file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <sys/stat.h>

#include "platform/audio_device.h"
#include "sonavel/AudioDevices.h"
#include "sonavel/AudioInput.h"
#include "sonavel/AudioOutput.h"
#include "sonavel/AudioProtocol.h"
#include "sonavel/CSonavelTask.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"
#include "tests/sonavel/VoiceFakes.h"
#include "tests/support/FakeVoiceServer.h"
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
using test_support::FileSize;
using test_support::ReadWav;
using test_support::SpeechLikeSignal;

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
  AudioDevices devices(
      &settings, [&] { return platform::OpenWavCapture(in_path, 16000, 1); },
      [&](int rate, int channels, std::size_t lead) { return platform::OpenWavPlayback(out_path, rate, channels, lead); });
  TaskTimings timings;
  timings.start_delay_ms = 0;
  auto task = std::make_unique<CSonavelTask>(CSonavelTask::Parts{&session, &settings, &pipe, &devices, &console},
                                             timings);

  constexpr std::uint32_t kTalkerA = 30002, kTalkerB = 30003;
  task->OnPipeStart(server.Address());
  VoiceBytes join;
  ASSERT_TRUE(server.WaitForRequest(16, &join));
  ASSERT_TRUE(server.Send(test_support::VoiceControlRecord(2, 16, 3, 30001, 900, {kTalkerA, kTalkerB})));

  // The server's part: every speech datagram comes back as both talkers' speech.
  std::size_t relayed = 0;
  bool ended = false;
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        const std::vector<VoiceBytes> datagrams = server.Datagrams();
        for (; relayed < datagrams.size(); ++relayed) {
          const VoiceBytes& d = datagrams[relayed];
          SpeechPacket packet;
          std::uint8_t payload[9000];
          if (d.size() < 3 || d[2] != kDatagramSpeech || DecodeSpeechPacket(d.data(), d.size(), &packet, payload, sizeof payload) <= 0) continue;
          const VoiceBytes bytes(payload, payload + packet.payload_length);
          server.SendDatagram(test_support::VoiceSpeechDatagram(kTalkerA, packet.sequence, bytes));
          server.SendDatagram(test_support::VoiceSpeechDatagram(kTalkerB, packet.sequence, bytes));
          ended = ended || (bytes[0] & 1) != 0;
        }
        return ended;
      },
      test_support::PollStep(), std::chrono::seconds(30)));
  // A second of output beyond the end of the take.
  const long wanted = 44 + static_cast<long>(speech.size() + 16000) * 4;
  ASSERT_TRUE(test_support::WaitUntil([&] { return FileSize(out_path) >= wanted; }, test_support::PollStep(),
                                      std::chrono::seconds(30)));
  task.reset();

  const std::vector<std::int16_t> out = ReadWav(out_path, 2, speech.size() + 16000);
  // Up to 1 s late, each stretch at its own shift: a test thread starved on a loaded machine
  // relays late, and the jitter buffer conceals what came too late, shifting the rest.
  const double correlation = test_support::ChunkedAlignedCorrelation(test_support::Smoothed(Envelope(speech, 1), 5),
                                                                     test_support::Smoothed(Envelope(out, 2), 5), 0, 50, 100, 25);
  EXPECT_GE(correlation, test_support::kSpeechCameThrough);
  std::printf("envelope correlation %.3f\n", correlation);
}

}  // namespace
}  // namespace sonavel
