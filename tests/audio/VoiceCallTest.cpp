// Two voice controllers, each with its own voice client program, set up a call through
// the voice server: applied, accepted, spoken over and stopped, with both voice clients
// gone afterwards. The hub between them stands for the transfer link and server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "audio/OvAudio.h"
#include "audio/voice_codes.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/pipe/voice_pipe.h"
#include "tests/audio/VoiceFakeHost.h"
#include "tests/support/FakeVoiceServer.h"
#include "tests/support/FileClockHand.h"
#include "tests/support/SpeechEnvelope.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace OrvaneAudio {
namespace {

using test_support::VoiceBytes;
using voice_test::FakeVoiceHost;
using voice_test::UiNote;

constexpr std::uint64_t kCaller = 0x100000000ull + 40001;
constexpr std::uint64_t kCallee = 0x200000000ull + 40002;

std::string StagedSonavel() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  return std::string(stage != nullptr ? stage : "") + "/bin/Sonavel";
}

// The staged voice client behind a script that gives it its own sound files, the clock
// of one of them (`clock`, e.g. ORVANE_AUDIO_IN_CLOCK=<file>), no wait before it creates
// or joins the channel, and its log.
std::string VoiceClientWithSound(const test_support::TempDir& dir, const std::string& name, const std::string& in,
                                 const std::string& out, const std::string& clock) {
  const std::string path = dir.Join(name);
  std::ofstream(path) << "#!/bin/sh\nexport ORVANE_AUDIO_IN='" << in << "'\nexport ORVANE_AUDIO_OUT='" << out
                      << "'\nexport " << clock << "\nexport ORVANE_VOICE_JOIN_DELAY=0\nexec '" << StagedSonavel()
                      << "' \"$@\" >'" << path << ".out' 2>&1\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

VoiceOptions FastOptions(std::string program) {
  return VoiceOptions{.program = std::move(program), .process_start_delay_ms = 100, .pipe_retry_ms = 50};
}

bool PipeServed(std::uint64_t own) {
  try {
    talk_base::PipeClient::connect(talk_base::Utf8ToUtf16(voice_pipe::VoicePipeName(static_cast<std::int64_t>(own))).c_str());
    return true;
  } catch (const talk_base::Exception&) {
    return false;
  }
}

TEST(VoiceBridge, TwoClientsCallThroughTheirVoiceClientsAndTheCalleeHearsTheCaller) {
  test_support::ScopedRuntimeDir runtime;
  test_support::TempDir dir;
  test_support::FakeVoiceServer server;
  server.EnableChannels();
  // The take starts once both have joined: the test turns the caller's capture and the
  // callee's playback. Five seconds hold two whole stretches of the speech measure below.
  const std::vector<std::int16_t> speech = test_support::SpeechLikeSignal(5.0);
  test_support::FileClockHand capture(dir.Join("capture_clock")), playback(dir.Join("playback_clock"));
  ASSERT_TRUE(test_support::WriteWav(dir.Join("caller_in.wav"), speech));
  const std::string heard = dir.Join("callee_out.wav");

  auto* caller_host = new FakeVoiceHost(kCaller);
  auto* callee_host = new FakeVoiceHost(kCallee);
  caller_host->voice_server = callee_host->voice_server = server.Address();
  OvAudio caller(std::unique_ptr<VoiceHost>(caller_host),
                 FastOptions(VoiceClientWithSound(dir, "caller", dir.Join("caller_in.wav"), dir.Join("caller_out.wav"),
                                                      "ORVANE_AUDIO_IN_CLOCK='" + capture.path() + "'")));
  OvAudio callee(std::unique_ptr<VoiceHost>(callee_host),
                 FastOptions(VoiceClientWithSound(dir, "callee", dir.Join("no_microphone.wav"), heard,
                                                      "ORVANE_AUDIO_OUT_CLOCK='" + playback.path() + "'")));
  caller_host->deliver = [&](std::uint64_t from, std::uint64_t to, std::uint32_t code) {
    if (to == kCallee) callee.OnPeerCommand(from, static_cast<int>(code));
  };
  callee_host->deliver = [&](std::uint64_t from, std::uint64_t to, std::uint32_t code) {
    if (to == kCaller) caller.OnPeerCommand(from, static_cast<int>(code));
  };

  ASSERT_EQ(caller.CheckAudioEnv(kCallee), 0);
  caller.ApplyVoiceChat(kCallee);
  ASSERT_TRUE(callee_host->WaitForUi({kAudioMsgEvent, kCaller, 0}));
  EXPECT_EQ(callee.GetAudioStatus(), kStateWait);
  EXPECT_EQ(callee.GetAudioPeerID(), kCaller);
  callee.AcceptVoiceApply(kCaller);

  ASSERT_TRUE(caller_host->WaitForUi({kAudioCmdEvent, kCallee, kAccept}));
  ASSERT_TRUE(caller_host->WaitForUi({kAudioCmdEvent, kCallee, kConnectDone}));
  ASSERT_TRUE(callee_host->WaitForUi({kAudioCmdEvent, kCaller, kConnectDone}));
  EXPECT_TRUE(server.WaitForMembers(static_cast<std::uint32_t>(kCaller), 2));
  EXPECT_TRUE(caller.AudioIsRunning());
  EXPECT_TRUE(callee.AudioIsRunning());

  // The caller's take and a second more reach the callee's speaker, frame by frame.
  constexpr std::uint64_t kFrame = 320, kLag = 10;  // 20 ms at 16 kHz; the speaker's frames behind
  ASSERT_TRUE(test_support::StepCall(capture, playback, [&] { return server.WaitForUdpRead(); }, speech.size() / kFrame + 50, kFrame, kLag));
  EXPECT_TRUE(server.SawSpurtEnd(static_cast<std::uint32_t>(kCaller)));
  EXPECT_GT(server.RelayedSpeechCount(), 50u);

  caller.StopVoiceChat(kCallee, true);
  ASSERT_TRUE(callee_host->WaitForUi({kAudioCmdEvent, kCaller, kStop}));
  callee.StopVoiceChat(kCaller, false);
  EXPECT_EQ(caller.GetAudioStatus(), kStateNull);
  EXPECT_EQ(callee.GetAudioStatus(), kStateNull);
  EXPECT_TRUE(server.WaitForNoConnections(20000));
  EXPECT_TRUE(test_support::WaitUntil([&] { return !PipeServed(kCaller) && !PipeServed(kCallee); },
                                      test_support::PollStep(), std::chrono::seconds(20)));

  const long frames = (test_support::FileSize(heard) - 44) / 4;
  const std::vector<std::int16_t> out = test_support::ReadWav(heard, 2, static_cast<std::size_t>(frames));
  const double correlation = test_support::ChunkedAlignedCorrelation(test_support::Smoothed(test_support::Envelope(speech, 1), 5),
                                                                  test_support::Smoothed(test_support::Envelope(out, 2), 5), -400, 50, 100, 25);
  EXPECT_GE(correlation, test_support::kSpeechCameThrough);
  std::printf("envelope correlation %.3f\n", correlation);
}

}  // namespace
}  // namespace OrvaneAudio
