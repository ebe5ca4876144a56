// The device lists the settings dialog shows and the device capture and playback open,
// over a sound system of the test's own: no sound card is needed.
#include "sonavel/SoundDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "sonavel/AudioDevices.h"
#include "sonavel/SysConfigDlg.h"
#include "tests/support/Recorder.h"
#include "tests/support/TempDir.h"

namespace sonavel {
namespace {

// Lists two cards (or none) and records every open; the names in `broken` do not open.
class FakeSoundSystem : public SoundSystem {
 public:
  explicit FakeSoundSystem(bool cards = true) {
    if (!cards) return;
    inputs = {{"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog"}, {"pulse", "PulseAudio Sound Server"}};
    outputs = {{"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog"}, {"usb", "USB Headset"}};
  }
  std::vector<SoundDeviceHint> inputs, outputs;
  std::set<std::string> broken;
  test_support::RecordList<std::string> opened;  // "capture <name>" / "playback <name>"

  std::vector<SoundDeviceHint> ListDevices(SoundDirection direction) override {
    return direction == SoundDirection::kCapture ? inputs : outputs;
  }
  std::unique_ptr<platform::AudioCaptureDevice> OpenCapture(const std::string& name, int rate, int channels) override {
    opened.Add("capture " + name);
    return broken.count(name) ? nullptr : platform::OpenNullCapture(rate, channels);
  }
  std::unique_ptr<platform::AudioPlaybackDevice> OpenPlayback(const std::string& name, int rate, int channels,
                                                              std::size_t lead_frames) override {
    opened.Add("playback " + name);
    return broken.count(name) ? nullptr : platform::OpenNullPlayback(rate, channels, lead_frames);
  }
};

TEST(SoundDevices, EachListIsTheDefaultThenEveryListedDeviceWithItsNamesMd5) {
  FakeSoundSystem sound;
  const DeviceId default_id = {0xc2, 0x1f, 0x96, 0x9b, 0x5f, 0x03, 0xd3, 0x3d,
                               0x43, 0xe0, 0x4f, 0x8f, 0x13, 0x6e, 0x76, 0x82};  // MD5("default")
  EXPECT_EQ(DeviceIdOf("default"), default_id);

  const std::vector<AudioDeviceEntry> inputs = CaptureDeviceList(sound);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].description, "Default DirectSound Voice Input");
  EXPECT_EQ(inputs[0].id, default_id);
  EXPECT_EQ(inputs[2].description, "PulseAudio Sound Server");
  EXPECT_EQ(inputs[2].id, DeviceIdOf("pulse"));
  EXPECT_NE(inputs[1].id, inputs[2].id);
  const std::vector<AudioDeviceEntry> outputs = OutputDeviceList(sound);
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[0].description, "Default DirectSound Voice Output");
  EXPECT_EQ(outputs[2].name, "usb");

  FakeSoundSystem none(false);
  EXPECT_EQ(CaptureDeviceList(none).size(), 1u);  // no sound card: the default entry alone
}

// The settings dialog opens on both lists with the first entry chosen; its OK stores the
// ids, and capture and playback open those devices when their threads next start.
TEST(SoundDevices, TheDevicesChosenInTheSettingsAreTheOnesOpened) {
  FakeSoundSystem sound;
  VoiceSettings settings;
  SysConfigDlg dialog(&settings, sound);
  EXPECT_EQ(dialog.input_selection(), "Default DirectSound Voice Input");
  EXPECT_EQ(dialog.output_selection(), "Default DirectSound Voice Output");
  dialog.SelectInput("PulseAudio Sound Server");
  dialog.SelectOutput("USB Headset");
  dialog.OnOK();
  const SettingsBlock block = settings.Get();
  EXPECT_TRUE(block.capture_device_chosen);
  EXPECT_EQ(block.capture_device_id, DeviceIdOf("pulse"));
  EXPECT_EQ(block.output_device_id, DeviceIdOf("usb"));

  AudioDevices devices(&settings, &sound);
  std::unique_ptr<VoiceCapture> capture = devices.CreateCapture(nullptr);  // silence: nothing is sent
  std::unique_ptr<VoicePlayback> playback = devices.CreatePlayback();
  capture->Start();
  playback->Start();
  ASSERT_TRUE(sound.opened.WaitCount(2));
  capture.reset();
  playback.reset();
  const std::vector<std::string> opened = sound.opened.Items();
  EXPECT_EQ(std::set<std::string>(opened.begin(), opened.end()),
            (std::set<std::string>{"capture pulse", "playback usb"}));
}

TEST(SoundDevices, AChosenDeviceThatFailsOrIsGoneGivesWayToTheDefault) {
  FakeSoundSystem sound;
  SettingsBlock block = SettingsDefaults();
  block.capture_device_chosen = true;
  block.capture_device_id = DeviceIdOf("pulse");
  block.output_device_chosen = true;
  block.output_device_id = DeviceIdOf("unplugged");
  sound.broken = {"pulse"};
  EXPECT_STREQ(OpenCaptureDevice(sound, block, 16000, 1)->kind(), "null");
  EXPECT_TRUE(OpenPlaybackDevice(sound, block, 16000, 2, 320));
  EXPECT_EQ(sound.opened.Take(), (std::vector<std::string>{"capture pulse", "capture default", "playback default"}));

  // Nothing chosen: the default alone; nothing opens: the null device.
  sound.broken = {"default"};
  EXPECT_STREQ(OpenCaptureDevice(sound, SettingsDefaults(), 16000, 1)->kind(), "null");
  EXPECT_STREQ(OpenPlaybackDevice(sound, SettingsDefaults(), 16000, 2, 320)->kind(), "null");
  EXPECT_EQ(sound.opened.Take(), (std::vector<std::string>{"capture default", "playback default"}));
}

TEST(SoundDevices, TheEnvironmentNamesTheFilesAndAnUnreadableOneGivesSilence) {
  test_support::TempDir dir;
  FakeSoundSystem sound;
  const std::string out_path = dir.Join("out.wav");
  setenv("ORVANE_AUDIO_OUT", out_path.c_str(), 1);
  setenv("ORVANE_AUDIO_IN", dir.Join("none.wav").c_str(), 1);
  auto out = OpenPlaybackDevice(sound, SettingsDefaults(), 16000, 1, 320);
  auto in = OpenCaptureDevice(sound, SettingsDefaults(), 16000, 1);
  unsetenv("ORVANE_AUDIO_OUT");
  unsetenv("ORVANE_AUDIO_IN");
  EXPECT_STREQ(out->kind(), "wav");
  EXPECT_STREQ(in->kind(), "null");
  EXPECT_TRUE(sound.opened.Items().empty());  // never the machine's devices instead
  const std::int16_t sample = 7;
  ASSERT_TRUE(out->Write(&sample, 1));
  EXPECT_TRUE(platform::OpenWavCapture(out_path, 16000, 1));
}

}  // namespace
}  // namespace sonavel
