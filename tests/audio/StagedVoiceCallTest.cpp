// Two staged clients, each with its own voice client program, hold a voice call through
// the fake servers: applied for, accepted, spoken over and stopped, driven by their UI
// packages as the real UI would, with both voice clients gone afterwards, every end told
// to the scripts, and nothing of the call left in either runtime folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/AudioTask.h"
#include "platform/process.h"
#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"
#include "tests/support/FakeVoiceServer.h"
#include "tests/support/FileClockHand.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/SpeechEnvelope.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::InstallTree;
using test_support::PacketBytes;
using test_support::VoiceBytes;

constexpr std::uint64_t kCaller = 0x10000004Dull;  // 4294967373: the voice channel is its low word, 77
constexpr std::uint64_t kCallee = 0x20000004Eull;  // 8589934670
constexpr std::uint64_t kFrame = 320;             // the voice client's 20 ms at 16 kHz
constexpr std::uint64_t kLag = 10;                 // frames the callee's speaker runs behind
constexpr std::uint64_t kTrigger = 424242;         // a status notice about this user is the test's cue

// Both packages: log in, answer the voice events, report them. The callee accepts what
// comes and stops when the caller did; the caller applies at the test's first cue and
// stops at the next.
constexpr const char* kPackage = R"lua(
local role = os.getenv("VOICE_ROLE")
local peer = tonumber(os.getenv("VOICE_PEER"))
local main = GetGlobalObject("Orvane.MainDll.Obj")
local audio = GetGlobalObject("Orvane.Audio.Obj")
local login = GetGlobalObject("Orvane.OvLogin.Obj")
main:AttachResultListener("WM_AUDIO_MSG", function(zero, from, code)
  Report({event = "incoming", from = from, code = code, status = audio:GetAudioStatus()})
  if role == "callee" and code == 0 then audio:AcceptVoiceApply(from) end
end)
main:AttachResultListener("WM_AUDIO_CMD_MSG", function(zero, from, code)
  Report({event = "cmd", from = from, code = code, status = audio:GetAudioStatus()})
  if role == "callee" and code == 4 then
    audio:StopVoiceChat(from, false)
    Report({stopped = audio:GetAudioStatus()})
  end
end)
local applied = false
main:AttachResultListener("WM_USER_STATUS_MSG", function(user, status)
  if role ~= "caller" or user ~= 424242 then return end
  if not applied then
    local env = audio:CheckAudioEnv(peer)
    Report({env = env})
    if env == 0 then
      audio:ApplyVoiceChat(peer)
      applied = true
      Report({applied = audio:GetAudioStatus(), peer = audio:GetAudioPeerID()})
    end
  else
    audio:StopVoiceChat(peer, true)
    Report({stopped = audio:GetAudioStatus()})
  end
end)
login:AttachResultListener("WM_LOGIN_DONE_MSG", function() Report({login = "done"}) end)
main:JudgeUserIdentify(os.getenv("VOICE_ME"), "secret", 1)
)lua";

std::string Id(std::uint64_t id) { return std::to_string(id); }

// A cue for the caller: the status notice on every group connection (only the caller listens).
void Cue(test_rig::FiveServers& servers) {
  for (int c = 0; c < servers.group.ConnectionCount(); ++c) {
    servers.group.SendFrame(1009050, PacketBytes().U64(kTrigger).U32(1).Take(), 0, c);
  }
}

// The voice clients started from this tree that still run.
int VoiceClientsOf(const InstallTree& tree) {
  int n = 0;
  for (int pid : platform::FindProgramsByFileName("Sonavel")) n += platform::ProgramFileOf(pid).rfind(tree.root(), 0) == 0;
  return n;
}

std::vector<std::string> RuntimeFiles(const InstallTree& tree) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tree.runtime_dir(), error)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The voice call's files: its pipe's socket and owner file, and the owner mutex of the
// voice client (32 hex digits).
std::vector<std::string> VoiceFiles(const InstallTree& tree) {
  std::vector<std::string> found;
  for (const std::string& name : RuntimeFiles(tree)) {
    const bool mutex = name.size() == 37 && name.ends_with(".lock") &&
                       name.find_first_not_of("0123456789abcdef") == 32;
    if (name.starts_with("Orvane_Audio_Pipe") || mutex) found.push_back(name);
  }
  return found;
}

// The WM_AUDIO_CMD_MSG events with code 4 (the call's end) the package reported.
int EndEvents(const InstallTree& tree) {
  int n = 0;
  for (const std::string& line : tree.ReportLines()) {
    const bool end = line.find("\"code\":4,") != std::string::npos || line.find("\"code\":4}") != std::string::npos;
    n += end && line.find("\"event\":\"cmd\"") != std::string::npos;
  }
  return n;
}

TEST(StagedVoiceCall, TwoClientsApplyAcceptSpeakAndStopAndBothVoiceClientsEnd) {
  test_rig::FiveServers servers;
  servers.transfer.RelayCommand(AudioTask::kVoiceCommand, 28, false, true);
  test_support::FakeVoiceServer voice;
  voice.EnableChannels();
  const std::string directory = servers.Directory(0, {{25, {"127.0.0.1", voice.port()}}});
  InstallTree caller(InstallTree::Options{.update_address = "", .directory_xml = directory, .own_runtime_dir = true, .siblings = true});
  InstallTree callee(InstallTree::Options{.update_address = "", .directory_xml = directory, .own_runtime_dir = true, .siblings = true});
  // The take starts once both have joined: the test turns the caller's capture and the
  // callee's playback. Five seconds hold two whole stretches of the speech measure below.
  const std::vector<std::int16_t> speech = test_support::SpeechLikeSignal(5.0);
  test_support::FileClockHand capture(caller.root() + "capture_clock"), playback(callee.root() + "playback_clock");
  const std::string said = caller.root() + "said.wav", heard = callee.root() + "heard.wav";
  ASSERT_TRUE(test_support::WriteWav(said, speech));
  struct Side {
    InstallTree& tree;
    const char* role;
    std::uint64_t me, peer;
    std::string in, out;
  };
  for (const Side& side : {Side{caller, "caller", kCaller, kCallee, said, caller.root() + "caller_out.wav"},
                           Side{callee, "callee", kCallee, kCaller, callee.root() + "no_microphone.wav", heard}}) {
    side.tree.SetEnv("VOICE_ROLE", side.role);
    side.tree.SetEnv("VOICE_ME", Id(side.me));
    side.tree.SetEnv("VOICE_PEER", Id(side.peer));
    side.tree.SetEnv("ORVANE_AUDIO_IN", side.in);
    side.tree.SetEnv("ORVANE_AUDIO_OUT", side.out);
    side.tree.SetEnv("ORVANE_VOICE_JOIN_DELAY", "0");  // the voice clients create and join at once
    side.tree.SetEnv(side.me == kCaller ? "ORVANE_AUDIO_IN_CLOCK" : "ORVANE_AUDIO_OUT_CLOCK",
                     side.me == kCaller ? capture.path() : playback.path());
    side.tree.WritePackage(std::string(test_rig::kReportScript) + kPackage);
  }
  auto callee_client = callee.Start();
  auto caller_client = caller.Start();
  ASSERT_TRUE(callee.WaitForReport("\"login\":\"done\"")) << callee_client->output() << callee.Log();
  ASSERT_TRUE(caller.WaitForReport("\"login\":\"done\"")) << caller_client->output() << caller.Log();
  const std::vector<std::string> caller_files = RuntimeFiles(caller), callee_files = RuntimeFiles(callee);

  // Cue the caller until its transfer link is in and it applies.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        Cue(servers);
        return caller.WaitForReport("\"applied\":2", 500);
      },
      test_support::PollStep(), std::chrono::seconds(60)))
      << caller.Log();
  EXPECT_TRUE(caller.WaitForReport("\"peer\":" + Id(kCallee)));
  ASSERT_TRUE(callee.WaitForReport("\"event\":\"incoming\"")) << callee.Log();
  ASSERT_TRUE(caller.WaitForReport("\"code\":1")) << caller.Log();   // accepted: the creator starts
  ASSERT_TRUE(caller.WaitForReport("\"code\":10")) << caller_client->output() << caller.Log();  // the callee joined its channel
  ASSERT_TRUE(callee.WaitForReport("\"code\":10")) << callee.Log();
  EXPECT_TRUE(voice.WaitForMembers(static_cast<std::uint32_t>(kCaller), 2));
  EXPECT_EQ(VoiceClientsOf(caller), 1);
  EXPECT_EQ(VoiceClientsOf(callee), 1);

  // The take and a second more, frame by frame.
  ASSERT_TRUE(test_support::StepCall(capture, playback, [&] { return voice.WaitForUdpRead(); }, speech.size() / kFrame + 50, kFrame, kLag));
  EXPECT_TRUE(voice.SawSpurtEnd(static_cast<std::uint32_t>(kCaller)));

  Cue(servers);
  ASSERT_TRUE(caller.WaitForReport("\"stopped\":0")) << caller.Log();
  ASSERT_TRUE(callee.WaitForReport("\"code\":4")) << callee.Log();
  ASSERT_TRUE(callee.WaitForReport("\"stopped\":0")) << callee.Log();
  EXPECT_TRUE(voice.WaitForNoConnections(30000));
  EXPECT_TRUE(test_support::WaitUntil([&] { return VoiceClientsOf(caller) + VoiceClientsOf(callee) == 0; },
                                      test_support::PollStep(), std::chrono::seconds(30)));
  // Each voice client's end reaches its scripts, after the stop as well: the caller's one
  // end; the callee's STOP from the peer and its own voice client's end.
  EXPECT_TRUE(test_support::WaitUntil([&] { return EndEvents(caller) >= 1 && EndEvents(callee) >= 2; },
                                      test_support::PollStep(), std::chrono::seconds(30)))
      << caller.Log() << callee.Log();
  // The folders hold what they held before the call.
  EXPECT_EQ(RuntimeFiles(caller), caller_files);
  EXPECT_EQ(RuntimeFiles(callee), callee_files);

  const long frames = (test_support::FileSize(heard) - 44) / 4;
  const std::vector<std::int16_t> out = test_support::ReadWav(heard, 2, static_cast<std::size_t>(frames));
  const double correlation = test_support::ChunkedAlignedCorrelation(test_support::Smoothed(test_support::Envelope(speech, 1), 5),
                                                                  test_support::Smoothed(test_support::Envelope(out, 2), 5), -500, 50, 100, 25);
  EXPECT_GE(correlation, test_support::kSpeechCameThrough);
  std::printf("envelope correlation %.3f\n", correlation);

  // Both clients end in order: the events were all there were, and no file of the call stays.
  for (auto* client : {caller_client.get(), callee_client.get()}) {
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Finish().exit_code, 0);
  }
  EXPECT_EQ(EndEvents(caller), 1);
  EXPECT_EQ(EndEvents(callee), 2);
  EXPECT_EQ(VoiceFiles(caller), std::vector<std::string>{});
  EXPECT_EQ(VoiceFiles(callee), std::vector<std::string>{});
}

}  // namespace
