// The voice controller on its own: its UI calls from the scripts' side, what it tells
// the UI and the peer, and what it keeps to itself.
#include "audio/OvAudio.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/AudioTask.h"
#include "audio/LuaOvAudio.h"
#include "audio/voice_codes.h"
#include "tests/audio/VoiceFakeHost.h"
#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace OrvaneAudio {
namespace {

using voice_test::FakeVoiceHost;
using voice_test::SentCommand;
using voice_test::UiNote;

constexpr std::uint64_t kPeer = 0x7000000000000123ull;  // needs all 64 bits

struct Controller {
  explicit Controller(std::string program = "/nonexistent/Sonavel")
      : host(new FakeVoiceHost(42)), audio(std::unique_ptr<VoiceHost>(host), VoiceOptions{.program = program}) {}
  // Round trips through the controller's thread, so what it was posted has run.
  void Settle() {
    audio.OnSendFailed(0, 99);  // a marker: every failure reaches the UI, in order
    const std::size_t want = ++markers;
    ASSERT_TRUE(test_support::WaitUntil(
        [&] {
          const auto ui = host->ui();
          return static_cast<std::size_t>(std::count(ui.begin(), ui.end(), UiNote{kAudioCmdEvent, 0, kError})) >= want;
        },
        test_support::PollStep()));
  }
  std::size_t markers = 0;
  FakeVoiceHost* host;  // owned by audio
  OvAudio audio;
};

TEST(LuaOvAudio, TheScriptsReachTheControllerWithWhole64BitIds) {
  Controller c;
  test_support::LuaHost lua;
  RegisterAudioObjOver(lua.env(), &c.audio);
  ASSERT_TRUE(lua.Run("audio = GetGlobalObject('Orvane.Audio.Obj')"));
  // 0x7000000000000123 is not a double; the script's number is the nearest one.
  const std::uint64_t peer = static_cast<std::uint64_t>(static_cast<double>(kPeer));
  ASSERT_TRUE(lua.Run("peer = 0x70000000 * 2^32 + 0x123"));
  EXPECT_EQ(lua.Number("audio:ApplyVoiceChat(peer)"), 0);
  EXPECT_EQ(lua.Number("audio:GetAudioStatus()"), kStateStart);
  EXPECT_EQ(lua.Number("audio:GetAudioPeerID()"), static_cast<double>(peer));
  EXPECT_EQ(c.host->sent(), (std::vector<SentCommand>{{peer, kApply}}));
  EXPECT_FALSE(lua.Bool("audio:AudioIsRunning()"));
  EXPECT_EQ(lua.Number("audio:GetVolumValue()"), 5);
  EXPECT_EQ(lua.Number("audio:GetMicValue()"), 12);
  // Steering without a voice client sends nothing and answers 1.
  EXPECT_EQ(lua.Number("audio:SetVolumValue(80)"), 1);
  EXPECT_EQ(lua.Number("audio:SetMicMute(true)"), 1);
  EXPECT_EQ(lua.Number("select('#', audio:OnEvent('x', 5))"), 0);
  EXPECT_EQ(lua.Number("audio:StopVoiceChat(peer, true)"), 0);
  EXPECT_EQ(c.host->sent().back(), (SentCommand{peer, kCancel}));
  EXPECT_EQ(lua.Number("audio:GetAudioStatus()"), kStateNull);
  EXPECT_TRUE(lua.errors().empty());
  // Another object in the method's place is the script's error.
  EXPECT_FALSE(lua.Run("audio.GetAudioStatus({})"));
  EXPECT_FALSE(lua.errors().empty());
}

// A run that never calls costs no thread: the controller's starts with its first message.
TEST(OvAudio, ItsThreadStartsWithTheFirstMessageForIt) {
  Controller c;
  EXPECT_EQ(c.audio.CheckAudioEnv(kPeer), 2);  // answered on the caller's thread
  EXPECT_FALSE(c.audio.started());
  c.Settle();
  EXPECT_TRUE(c.audio.started());
}

TEST(OvAudio, CheckAudioEnvInItsOrder) {
  test_support::TempDir dir;
  const std::string program = dir.WriteFile("Sonavel", "");
  Controller c(program);
  c.host->link_state = 2;
  EXPECT_EQ(c.audio.CheckAudioEnv(kPeer), 1);
  c.host->link_state = 3;
  EXPECT_EQ(c.audio.CheckAudioEnv(kPeer), 0);
  Controller missing;
  EXPECT_EQ(missing.audio.CheckAudioEnv(kPeer), 2);
  c.audio.ApplyVoiceChat(kPeer);
  EXPECT_EQ(c.audio.CheckAudioEnv(kPeer), 7);
}

TEST(OvAudio, ABlockedPeerGetsNothingAndABusyCallAnswersBusyUntold) {
  Controller c;
  c.host->blocked.insert(kPeer);
  c.audio.OnPeerCommand(kPeer, kApply);
  c.Settle();
  EXPECT_EQ(c.audio.GetAudioStatus(), kStateNull);
  EXPECT_TRUE(c.host->sent().empty());
  EXPECT_EQ(c.host->ui().size(), 1u);  // the marker only

  c.audio.ApplyVoiceChat(7);
  c.audio.OnPeerCommand(kPeer + 1, kApply);
  c.Settle();
  EXPECT_EQ(c.host->sent(), (std::vector<SentCommand>{{7, kApply}, {kPeer + 1, kBusy}}));
  EXPECT_EQ(c.host->ui().size(), 2u);  // markers only
}

TEST(OvAudio, ACommandWithNoLinkToTakeItIsReportedFailed) {
  Controller c;
  c.host->link_state = 4;
  c.audio.ApplyVoiceChat(kPeer);
  EXPECT_EQ(c.host->ui(), (std::vector<UiNote>{{kAudioCmdEvent, kPeer, kError}}));
  c.host->link_state = 3;
  c.host->post_succeeds = false;
  c.audio.VoiceChatBusy(9);
  EXPECT_EQ(c.host->ui().back(), (UiNote{kAudioCmdEvent, 9, kError}));
}

TEST(OvAudio, AnOfflineNoticeAboutOurPeerCutsTheCallOff) {
  Controller c;
  c.audio.ApplyVoiceChat(kPeer);
  TRANSFER_NOTICE_ACK other{2003010, 2, kPeer};
  c.audio.OnNotice(&other);
  TRANSFER_NOTICE_ACK ours{AudioTask::kVoiceCommand, 2, kPeer};
  c.audio.OnNotice(&ours);
  ASSERT_TRUE(c.host->WaitForUi({kAudioCmdEvent, kPeer, kPeerOffline}));
  c.Settle();
  EXPECT_EQ(c.host->ui().size(), 2u);  // the notice about a text said nothing
}

}  // namespace
}  // namespace OrvaneAudio
