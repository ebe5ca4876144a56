/*
 * Checks the defaults of the settings block and the labels the dialog shows for them. It also
 * checks what the settings dialog stores on OK and which input the conference join and create
 * dialogs accept.
 */
#include "sonavel/SysConfigDlg.h"

#include <gtest/gtest.h>

namespace sonavel {
namespace {

TEST(SettingsBlock, DefaultsAreTheCallsSettings) {
  const SettingsBlock s = SettingsDefaults();
  EXPECT_EQ(s.quality, 6);
  EXPECT_EQ(s.min_loudness, 1000);
  EXPECT_EQ(s.voice_hold, 20);
  EXPECT_EQ(s.jitter_margin, 1);
  EXPECT_EQ(s.vad_mode, 1);
  EXPECT_FLOAT_EQ(s.vad_continue, 0.8f);
  EXPECT_FLOAT_EQ(s.vad_start, 0.98f);
  EXPECT_EQ(s.frames_per_packet, 2);
  EXPECT_EQ(s.output_delay, 5);
  EXPECT_EQ(s.noise_suppression, -30);
  EXPECT_EQ(s.audio_system, 1);
  EXPECT_FALSE(s.capture_device_chosen);
  EXPECT_FALSE(s.output_device_chosen);
}

TEST(SysConfigDlg, LabelsShowTheDefaults) {
  // Each voice hold unit is 0.02 s, so 20 gives 0.40 s; packet frames and output delay count 20 ms
  // each, so 2 gives 40 ms and 5 gives 100 ms.
  EXPECT_EQ(VoiceHoldLabel(20), "0.40 s");
  EXPECT_EQ(FramesPerPacketLabel(2), "40 ms");
  EXPECT_EQ(OutputDelayLabel(5), "100 ms");
  EXPECT_EQ(NoiseSuppressionLabel(-30), "-30 dB");
}

TEST(SysConfigDlg, OkStoresTheChoicesAndTheDevicesByDescription) {
  VoiceSettings settings;
  const std::vector<AudioDeviceEntry> inputs = {{DeviceIdOf("default"), "Default Voice Input", "default"},
                                                {DeviceIdOf("hw:1"), "USB Headset", "hw:1"}};
  const std::vector<AudioDeviceEntry> outputs = {{DeviceIdOf("default"), "Default Voice Output", "default"}};
  SysConfigDlg dialog(&settings, inputs, outputs);
  EXPECT_FALSE(dialog.wasapi_enabled());
  EXPECT_EQ(dialog.input_selection(), "Default Voice Input");
  dialog.SelectInput("USB Headset");
  // A description in neither list leaves the output unchosen.
  dialog.SelectOutput("gone");
  // Out-of-range values are stored clamped: a voice hold of 500 becomes 100 and zero frames per
  // packet becomes 1.
  dialog.SetVoiceHold(500);
  dialog.SetNoiseSuppression(-45);
  dialog.SetFramesPerPacket(0);
  dialog.SetOutputDelay(7);
  dialog.SetEchoCancel(true);
  EXPECT_EQ(settings.Get().voice_hold, 20);  // nothing before OK
  dialog.OnOK();
  const SettingsBlock s = settings.Get();
  EXPECT_TRUE(s.capture_device_chosen);
  EXPECT_EQ(s.capture_device_id, DeviceIdOf("hw:1"));
  EXPECT_FALSE(s.output_device_chosen);
  EXPECT_EQ(s.voice_hold, 100);
  EXPECT_EQ(s.noise_suppression, -45);
  EXPECT_EQ(s.frames_per_packet, 1);
  EXPECT_EQ(s.output_delay, 7);
  EXPECT_TRUE(s.echo_cancel_wanted);

  // Audio system 2 enables the WASAPI choice in a newly built dialog.
  settings.SetAudioSystem(2);
  EXPECT_TRUE(SysConfigDlg(&settings, inputs, outputs).wasapi_enabled());
}

TEST(ConferenceDialogs, AcceptOnlyWhatTheyMayCarry) {
  std::uint32_t id = 0;
  // Join ids are accepted only from 10000 up and only as plain digits that fit 32 bits, so
  // "99999999999" is refused.
  EXPECT_FALSE(JoinDialogAccepts("9999", &id));
  EXPECT_TRUE(JoinDialogAccepts("10000", &id));
  EXPECT_EQ(id, 10000u);
  EXPECT_FALSE(JoinDialogAccepts("", &id));
  EXPECT_FALSE(JoinDialogAccepts("12345x", &id));
  EXPECT_FALSE(JoinDialogAccepts("99999999999", &id));
  // A create name must not be empty, but any other text, including non-ASCII, is accepted.
  EXPECT_FALSE(CreateDialogAccepts(""));
  EXPECT_TRUE(CreateDialogAccepts("周会"));
}

}  // namespace
}  // namespace sonavel
